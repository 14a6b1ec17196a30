# Turns PEM certificates into C++ constant data: one string per certificate.
# Run with -DINPUT=<bundle.pem or folder of *.crt> -DOUTPUT=<file.cpp> -DFUNCTION=<name>.
if(IS_DIRECTORY "${INPUT}")
  file(GLOB pem_files "${INPUT}/*.crt")
  list(SORT pem_files)
  set(bundle "")
  foreach(pem_file IN LISTS pem_files)
    file(READ "${pem_file}" pem)
    string(APPEND bundle "${pem}\n")
  endforeach()
else()
  file(READ "${INPUT}" bundle)
endif()
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" certificates "${bundle}")
list(LENGTH certificates count)
if(count EQUAL 0)
  message(FATAL_ERROR "no certificate found in ${INPUT}")
endif()
set(entries "")
foreach(certificate IN LISTS certificates)
  string(APPEND entries "    R\"pem(${certificate})pem\",\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${INPUT}; do not edit.\n"
"#include \"site/embedded_certificates.h\"\n\n"
"namespace valdora::site::embedded {\n\n"
"std::span<std::string_view const> ${FUNCTION}()\n{\n"
"    static constexpr std::string_view certificates[] = {\n${entries}    };\n"
"    return certificates;\n}\n\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
