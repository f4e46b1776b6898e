# Turns a data file into a C++ source defining
#   extern const unsigned char data_<ident>[]; extern const unsigned long data_<ident>_size;
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "// Generated from ${IN}\nextern const unsigned char data_${IDENT}[] = {${body}0x00};\nextern const unsigned long data_${IDENT}_size = ${size};\n")
