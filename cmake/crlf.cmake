# cmake -DIN=file -DOUT=file -P crlf.cmake: copies IN to OUT with every line
# ending in CR LF, whether it ended in LF or CR LF before, as a text file that
# any Notepad shows right: a text that is not all ASCII starts with the UTF-8
# byte order mark, without which Notepad before Windows 10 reads its bytes in
# the ANSI code page. IN is UTF-8.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(READ ${IN} hex HEX)
string(REGEX MATCHALL "[0-9a-f][0-9a-f]" bytes "${hex}")
list(FILTER bytes INCLUDE REGEX "^[89a-f]")
string(ASCII 239 187 191 bom)
if(bytes AND NOT text MATCHES "^${bom}")
  string(PREPEND text "${bom}")
endif()
file(WRITE ${OUT} "${text}")
