# Makes the man page from the program's own usage text, so the two never differ.
#   cmake -DCLI=<velmora-cli> -DVERSION=<version> -DOUT=<velmora-cli.1> -P man_page.cmake
execute_process(COMMAND "${CLI}" --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "velmora-cli --help failed (${status})")
endif()
# troff: a backslash is written \e, and a line may not start with a control character.
string(REPLACE "\\" "\\e" usage "${usage}")
string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" usage "${usage}")
file(WRITE "${OUT}" ".TH VELMORA-CLI 1 \"\" \"velmora-cli ${VERSION}\" \"User Commands\"
.SH NAME
velmora-cli \\- describe, extract, edit, look up, restore and verify SACD disc images
.SH DESCRIPTION
.nf
${usage}.fi
.SH ENVIRONMENT
.TP
.B SACD_DECODE_THREADS
worker threads for DST decoding and encoding (default: the number of logical processors)
.TP
.B SACD_CHUNK_MIB
MiB of decoded audio that DST decoding reads and decodes at a time
.TP
.B SACD_EXTRACT_TIMINGS
when set, extract prints [extract-timings] lines on standard error
")
