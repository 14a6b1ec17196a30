# The distribution's hardening for every build that is not instrumented: the
# flags dpkg-buildflags gives with every hardening feature on (on Debian 12:
# fortified functions, the strong stack protector, format checks, read-only
# relocations bound at start; position-independent code is the compiler's
# default), and the stack-clash and control-flow protection that later dpkg
# versions add on amd64. The package ships this build; the tests run the same
# code with the same run-time checks.
#
# Sanitizer, ThreadSanitizer and fuzzing builds take none of it: their own
# instrumentation checks more, fortified wrappers would hide calls from their
# interceptors, and their -O0 builds cannot fortify.
#
# dpkg-buildflags' optimisation, debug and path-mapping flags are left out:
# the build type chooses the first two, and the package build maps its own
# paths (CMakeLists.txt).
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags not found: install dpkg-dev (scripts/install-deps.sh)")
endif()

function(valdora_distribution_flags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${text}")
  list(FILTER flags EXCLUDE REGEX "^-g|^-O|^-ffile-prefix-map=|^-fdebug-prefix-map=")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

valdora_distribution_flags(CPPFLAGS cpp_flags)
valdora_distribution_flags(CFLAGS c_flags)
valdora_distribution_flags(CXXFLAGS cxx_flags)
valdora_distribution_flags(LDFLAGS linker_flags)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  foreach(flag -fstack-clash-protection -fcf-protection)
    foreach(list c_flags cxx_flags)
      if(NOT flag IN_LIST ${list})
        list(APPEND ${list} ${flag})
      endif()
    endforeach()
  endforeach()
  # Every object compiled here is marked for indirect-branch tracking and
  # shadow stacks, but Debian 12's C start files (crt1.o, crti.o, crtn.o) are
  # not, and the linker drops a marking that any input lacks. The program
  # keeps it: Debian 12's C library enforces neither feature, so the marking
  # changes nothing at run time there, and it shows the protection compiled
  # into our code. (Those start files' _init has no landing pad for an
  # indirect branch: a system that enforced that in user space would need
  # start files built for it.)
  list(APPEND linker_flags -Wl,-z,ibt -Wl,-z,shstk)
endif()

# _FORTIFY_SOURCE needs an optimising build; glibc warns about it otherwise.
list(TRANSFORM cpp_flags REPLACE "^(-D_FORTIFY_SOURCE.*)$" "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:\\1>")
add_compile_options(${cpp_flags}
  "$<$<COMPILE_LANGUAGE:C>:${c_flags}>"
  "$<$<COMPILE_LANGUAGE:CXX>:${cxx_flags}>")
add_link_options(${linker_flags})
message(STATUS "Hardening: ${cpp_flags} ${cxx_flags} ${linker_flags}")
