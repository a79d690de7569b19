// Preloaded into the program to stand for a file system that can't make
// unnamed files: openat with O_TMPFILE fails as it does there, every other
// open goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>

typedef int (*openat_call)(int, const char*, int, ...);

static int open_named(int folder, const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const openat_call next = (openat_call)dlsym(RTLD_NEXT, "openat");
    if (next == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return next(folder, path, flags, mode);
}

static mode_t mode_argument(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_named(folder, path, flags, mode);
}
