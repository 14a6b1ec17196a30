# A test build verifies updates against a minisign key of its own, made here
# when the build folder is configured (no password; the secret key never
# leaves the build folder). The development site signs its test installers
# with it. A release build keeps VALDORA_UPDATE_PUBKEY.
find_program(MINISIGN_PROGRAM minisign REQUIRED)
find_program(BASE64_PROGRAM base64 REQUIRED)
set(VALDORA_TEST_UPDATE_KEY_DIR ${CMAKE_BINARY_DIR}/test-update-key CACHE INTERNAL "Minisign keys of the test build")
file(MAKE_DIRECTORY ${VALDORA_TEST_UPDATE_KEY_DIR})
foreach(name update foreign)
  if(NOT EXISTS ${VALDORA_TEST_UPDATE_KEY_DIR}/${name}.key)
    execute_process(
      COMMAND ${MINISIGN_PROGRAM} -G -f -W -p ${VALDORA_TEST_UPDATE_KEY_DIR}/${name}.pub -s ${VALDORA_TEST_UPDATE_KEY_DIR}/${name}.key
      OUTPUT_QUIET RESULT_VARIABLE key_made)
    if(NOT key_made EQUAL 0)
      message(FATAL_ERROR "minisign could not make the test update key")
    endif()
  endif()
endforeach()
# minisign leaves out the key id's leading zeros in the comment line; the key
# file's form has exactly 16 hexadecimal digits there (two lines of 56
# characters), so the comment is written anew in that form.
foreach(name update foreign)
  file(STRINGS ${VALDORA_TEST_UPDATE_KEY_DIR}/${name}.pub key_lines)
  list(GET key_lines 0 key_comment)
  list(GET key_lines 1 key_line)
  string(REGEX REPLACE "^untrusted comment: minisign public key ([0-9A-Fa-f]+)$" "\\1" key_id "${key_comment}")
  string(LENGTH "${key_id}" key_id_length)
  while(key_id_length LESS 16)
    string(PREPEND key_id "0")
    string(LENGTH "${key_id}" key_id_length)
  endwhile()
  file(WRITE ${VALDORA_TEST_UPDATE_KEY_DIR}/${name}.pub "untrusted comment: minisign public key ${key_id}\n${key_line}\n")
endforeach()
execute_process(COMMAND ${BASE64_PROGRAM} -w0 ${VALDORA_TEST_UPDATE_KEY_DIR}/update.pub
  OUTPUT_VARIABLE test_update_pubkey OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# Shadows the cached release key for this build only. A test release that
# moves its launchers to another key (the release tool's --public-key) names
# that key in VALDORA_TEST_UPDATE_PUBKEY instead.
if(VALDORA_TEST_UPDATE_PUBKEY)
  set(VALDORA_UPDATE_PUBKEY "${VALDORA_TEST_UPDATE_PUBKEY}")
else()
  set(VALDORA_UPDATE_PUBKEY "${test_update_pubkey}")
endif()
