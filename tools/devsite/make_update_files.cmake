# Makes the development site's test installer and its signatures, with the
# minisign keys of the test build:
#   installer                 a "#!/bin/sh" script that records its arguments
#   installer.minisig         prehashed, trusted comment names version 0.2.0
#   installer.legacy.minisig  the legacy form, the same comment
#   installer.wrong.minisig   names version 0.1.9
#   installer.foreign.minisig made with a key the launcher does not trust
# Inputs: MINISIGN, KEYS (folder of update.key and foreign.key), OUT.
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/installer [=[#!/bin/sh
# The development site's test installer. It installs nothing: it writes its
# arguments, one a line, to the file named by VALDORA_TEST_INSTALLER_RECORD,
# its temporary folder to that name followed by ".tmpdir", then gives the
# launcher the word VALDORA_TEST_INSTALLER_SAYS names ("ready" unless set;
# "nothing": it ends without one).
if [ -n "$VALDORA_TEST_INSTALLER_RECORD" ]; then
  printf '%s\n' "$TMPDIR" > "$VALDORA_TEST_INSTALLER_RECORD.tmpdir"
  printf '%s\n' "$@" > "$VALDORA_TEST_INSTALLER_RECORD.part"
  mv "$VALDORA_TEST_INSTALLER_RECORD.part" "$VALDORA_TEST_INSTALLER_RECORD"
fi
word=${VALDORA_TEST_INSTALLER_SAYS:-ready}
if [ -n "$VALDORA_INSTALLER_REPORT_FD" ] && [ "$word" != nothing ]; then
  printf '%s\n' "$word" >&"$VALDORA_INSTALLER_REPORT_FD"
fi
]=])
function(sign key signature comment)
  execute_process(
    COMMAND ${MINISIGN} -S ${ARGN} -s ${KEYS}/${key}.key -m ${OUT}/installer -x ${OUT}/${signature} -t "${comment}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()
sign(update installer.minisig "file:installer\tversion:0.2.0")
sign(update installer.legacy.minisig "file:installer\tversion:0.2.0" -l)
sign(update installer.wrong.minisig "file:installer\tversion:0.1.9")
sign(foreign installer.foreign.minisig "file:installer\tversion:0.2.0")
