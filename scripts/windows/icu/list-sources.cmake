# Prints the common sources whose objects the linker took from the archive of
# all of them (the link map of icu_closure), one line, for CMakeLists.txt.
file(READ "${MAP}" map)
string(REGEX MATCHALL "libicu_all\\.a\\(([A-Za-z0-9_]+)\\.cpp\\.obj\\)" members "${map}")
list(TRANSFORM members REPLACE "^libicu_all\\.a\\(([A-Za-z0-9_]+)\\.cpp\\.obj\\)$" "\\1")
list(REMOVE_DUPLICATES members)
list(SORT members)
list(LENGTH members count)
list(JOIN members " " members)
message("${count} common sources: ${members}")
