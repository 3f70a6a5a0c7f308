#pragma once

// The value of a hexadecimal digit of a percent escape; -1 for any other
// character.
constexpr int hexDigitValue(unsigned short c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}
