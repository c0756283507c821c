#pragma once
// Reading numbers from configuration, scene and tracking texts. The files
// write '.' as the decimal mark, so these read in the C locale whatever
// locale the host process set (a host in a comma-decimal locale would read
// "0.5" as 0 with the plain C library calls).

/// strtod in the C locale: leading blanks, sign, exponent, "inf" and "nan";
/// *end (when given) points after what was read, at text when nothing was.
double CStrToDouble(const char* text, char** end = nullptr);
float CStrToFloat(const char* text, char** end = nullptr);
/// atof in the C locale: 0 for a null text or one that starts with no number.
double CAtoF(const char* text);
