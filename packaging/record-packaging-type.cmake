# Run by CPack once the .deb's files are staged: records the packaging type
# "deb" in share/valdora/packaging-type beside the program's folder, where
# the launcher looks for it (src/update/packaging.h).
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
foreach(folder bin games)
  if(EXISTS "${staged}/${folder}/valdora")
    file(WRITE "${staged}/${folder}/../share/valdora/packaging-type" "deb\n")
    return()
  endif()
endforeach()
message(FATAL_ERROR "record-packaging-type: no program bin/valdora or games/valdora in ${staged}")
