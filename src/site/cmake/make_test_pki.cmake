# Makes the throw-away certificates of the test build in DIR:
#   test-authority.{key,pem}  the test root, trusted only by the test variant
#   localhost.{key,pem}       127.0.0.1, localhost and local.<site domain>, issued by
#                             the test root
#   mismatch.{key,pem}        a name other than 127.0.0.1, issued by the test root
#   stray-authority.{key,pem} a root nobody trusts, and
#   stray.{key,pem}           127.0.0.1 issued by it
#   expired.{key,pem}         127.0.0.1, issued by the test root, valid until
#                             the day before it was made
# Run with -DOPENSSL=<openssl program> -DDIR=<output folder> -DSITE_DOMAIN=<domain>.
file(MAKE_DIRECTORY "${DIR}")

function(run)
  execute_process(COMMAND ${OPENSSL} ${ARGN} WORKING_DIRECTORY "${DIR}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${errors}")
  endif()
endfunction()

function(make_authority name subject)
  run(req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
      -keyout ${name}.key -out ${name}.pem -days 825 -subj "${subject}"
      -addext "basicConstraints=critical,CA:TRUE"
      -addext "keyUsage=critical,keyCertSign,cRLSign")
endfunction()

function(make_server name authority subject names)
  set(days 825)
  if(ARGC GREATER 4)
    set(days ${ARGV4})
  endif()
  run(req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
      -keyout ${name}.key -out ${name}.csr -subj "${subject}"
      -addext "subjectAltName=${names}"
      -addext "extendedKeyUsage=serverAuth"
      -addext "basicConstraints=critical,CA:FALSE")
  run(x509 -req -in ${name}.csr -CA ${authority}.pem -CAkey ${authority}.key
      -CAcreateserial -days ${days} -copy_extensions copy -out ${name}.pem)
  file(REMOVE "${DIR}/${name}.csr")
endfunction()

make_authority(test-authority "/O=Valdora development/CN=Valdora Test Authority")
make_server(localhost test-authority "/CN=localhost" "DNS:localhost,DNS:local.${SITE_DOMAIN},IP:127.0.0.1,IP:::1")
make_server(mismatch test-authority "/CN=elsewhere.invalid" "DNS:elsewhere.invalid")
make_authority(stray-authority "/O=Nobody/CN=Stray Authority")
make_server(stray stray-authority "/CN=localhost" "DNS:localhost,IP:127.0.0.1")
# A negative validity puts the end before the start, both in the past once
# the tests run: the certificate has expired.
make_server(expired test-authority "/CN=localhost" "DNS:localhost,IP:127.0.0.1" -1)
