# SOURCE_DATE_EPOCH, the time the package's dates come from: the
# environment's value when set, else the last commit's time, else (sources
# outside git) the date of the changelog's newest entry.
# valdora_source_date_epoch(<source-dir> <out>)
function(valdora_source_date_epoch source_dir out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND git -C "${source_dir}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    file(READ "${source_dir}/packaging/changelog" changelog)
    string(REGEX MATCH "\n -- [^\n]+  ([^\n]+)" closing_line "${changelog}")
    execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%s
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()
