// The printf check of our variadic format functions: BASE_PRINTF_FORMAT(f, a)
// after a declaration whose format text is parameter f and whose arguments
// start at parameter a (a member function counts `this` as parameter 1).
#pragma once

#if defined(__MINGW_PRINTF_FORMAT)
// mingw formats with its C99 printf, not the MS one that "printf" checks.
#define BASE_PRINTF_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#elif defined(__GNUC__)
#define BASE_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define BASE_PRINTF_FORMAT(f, a)
#endif
