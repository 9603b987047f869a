/* The floor an extraction is measured against: a bare static C program that copies byte ranges
 * of an image into new files and does nothing else.
 *
 *   floor_copy MODE BUFFER IMAGE OFFSET:LENGTH:TARGET...
 *
 * MODE is how the bytes move:
 *   rw        pread into one buffer of BUFFER bytes, then write it
 *   rw-seq    the same after posix_fadvise(SEQUENTIAL) of the range
 *   cfr       copy_file_range, BUFFER bytes a call
 *   mmap      the range mapped, then written from the mapping BUFFER bytes a call
 * Each TARGET is created (it must not exist) and closed; a failure exits with status 1. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static int fail(const char *what)
{
    fprintf(stderr, "floor_copy: %s: %s\n", what, strerror(errno));
    return 1;
}

static int write_all(int out, const char *bytes, size_t size)
{
    while (size > 0) {
        ssize_t done = write(out, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return -1;
        bytes += done;
        size -= (size_t)done;
    }
    return 0;
}

static int copy_one(const char *mode, char *buffer, size_t buffer_size, int in, uint64_t offset, uint64_t length,
                    int out)
{
    if (strcmp(mode, "cfr") == 0) {
        loff_t from = (loff_t)offset;
        while (length > 0) {
            size_t ask = length < buffer_size ? (size_t)length : buffer_size;
            ssize_t done = copy_file_range(in, &from, out, NULL, ask, 0);
            if (done <= 0)
                return -1;
            length -= (uint64_t)done;
        }
        return 0;
    }
    if (strcmp(mode, "mmap") == 0) {
        const uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
        const uint64_t start = offset / page * page;
        const size_t span = (size_t)(offset - start + length);
        char *map = mmap(NULL, span, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, (off_t)start);
        if (map == MAP_FAILED)
            return -1;
        const char *at = map + (offset - start);
        int rc = 0;
        while (length > 0 && rc == 0) {
            size_t piece = length < buffer_size ? (size_t)length : buffer_size;
            rc = write_all(out, at, piece);
            at += piece;
            length -= piece;
        }
        munmap(map, span);
        return rc;
    }
    if (strcmp(mode, "rw-seq") == 0)
        posix_fadvise(in, (off_t)offset, (off_t)length, POSIX_FADV_SEQUENTIAL);
    while (length > 0) {
        size_t ask = length < buffer_size ? (size_t)length : buffer_size;
        ssize_t got = pread(in, buffer, ask, (off_t)offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || write_all(out, buffer, (size_t)got) != 0)
            return -1;
        offset += (uint64_t)got;
        length -= (uint64_t)got;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: floor_copy rw|rw-seq|cfr|mmap BUFFER IMAGE OFFSET:LENGTH:TARGET...\n");
        return 2;
    }
    const char *mode = argv[1];
    const size_t buffer_size = (size_t)strtoull(argv[2], NULL, 10);
    if (buffer_size == 0)
        return 2;
    int in = open(argv[3], O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(argv[3]);
    char *buffer = malloc(buffer_size);
    if (!buffer)
        return fail("buffer");
    for (int k = 4; k < argc; ++k) {
        char *rest = NULL;
        const uint64_t offset = strtoull(argv[k], &rest, 10);
        const uint64_t length = strtoull(rest + 1, &rest, 10);
        const char *target = rest + 1;
        int out = open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0)
            return fail(target);
        if (copy_one(mode, buffer, buffer_size, in, offset, length, out) != 0)
            return fail(target);
        if (close(out) != 0)
            return fail(target);
    }
    return 0;
}
