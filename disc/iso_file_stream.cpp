/*
 * Carries a file's bytes out of an image, in pieces to a sink or whole to a stdio stream.
 * iso_copy_file first tries host_file_copy_range when the image can give the file as a range of a
 * host file, and leaves what remains to iso_stream_file with write_piece as the sink.
 * iso_copy_producer turns the result into file_producer codes and errno.
 */
#include "disc/iso_file_stream.h"

#include "exec/whole_file.h"

#include "platform/diagnostic.h"
#include "platform/host_copy.h"
#include "platform/owned.h"
#include "platform/stop_request.h"

#include <cerrno>
#include <cstring>

int iso_stream_file(disc_image image, const iso_file_entry* entry, std::uint32_t from, iso_piece_sink sink,
                    void* context)
{
    const std::uint32_t block = disc_image_sector_size(image);
    // A sector size of 0 would divide by zero below, and a `from` past the end would wrap
    // entry->size - from.
    if (!entry || !sink || block == 0 || from > entry->size)
        return ISO_COPY_READ_FAILED;
    if (from == entry->size)
        return 0;
    if (!iso_file_in_image(image, entry))
        return ISO_COPY_READ_FAILED;
    auto buffer = mem_alloc_owned<std::uint8_t>(static_cast<std::size_t>(iso_stream_sectors) * block);
    if (!buffer)
        return ISO_COPY_NO_MEMORY;
    // Sector numbers and offsets in 64 bits: a file's end may lie near 2^32 bytes.
    std::uint64_t sector = std::uint64_t{entry->extent} + from / block;
    std::uint32_t skip = from % block;   // bytes of the first sector before `from`
    std::uint64_t left = entry->size - from;
    while (left > 0) {
        // With 2048-byte sectors, a size of 5000 and `from` 3000, skip is 952 and left 2000:
        // wanted is 2952, two sectors are read, piece_room is 3144 and the sink gets 2000 bytes.
        const std::uint64_t wanted = left + skip;
        const std::uint64_t sectors_left = (wanted + block - 1) / block;
        const std::uint32_t count = sectors_left < iso_stream_sectors ? static_cast<std::uint32_t>(sectors_left)
                                                                      : iso_stream_sectors;
        if (disc_image_read_sectors(image, static_cast<std::uint32_t>(sector), count, buffer.get()) != 1) {
            diagnostic_print(">>failed reading sectors\n");
            return ISO_COPY_READ_FAILED;
        }
        const std::uint64_t piece_room = std::uint64_t{count} * block - skip;
        const std::uint32_t piece = static_cast<std::uint32_t>(left < piece_room ? left : piece_room);
        // A nonzero answer ends the loop and is returned unchanged. write_piece answers in
        // iso_copy_result values, which the cast in iso_copy_file relies on.
        if (int stop = sink(context, buffer.get() + skip, piece); stop != 0)
            return stop;
        left -= piece;
        sector += count;
        skip = 0;
    }
    return 0;
}

namespace {

int write_piece(void* context, const std::uint8_t* bytes, std::uint32_t size)
{
    // Asked before each piece, so no further piece is written once a stop is requested.
    if (stop_requested() != 0)
        return ISO_COPY_STOPPED;
    return std::fwrite(bytes, 1, size, static_cast<std::FILE*>(context)) == size ? 0 : ISO_COPY_WRITE_FAILED;
}

}  // namespace

iso_copy_result iso_copy_file(disc_image image, const iso_file_entry* entry, std::FILE* target)
{
    if (!entry || !target)
        return ISO_COPY_READ_FAILED;
    std::uint64_t copied = 0;
    byte_source_file_range range{};
    if (entry->size != 0 && disc_image_file_range(image, entry->extent, entry->size, &range)) {
        if (!iso_file_in_image(image, entry))
            return ISO_COPY_READ_FAILED;
        switch (host_file_copy_range(range.file, range.offset, entry->size, target, &copied)) {
        case HOST_COPY_DONE:
            return ISO_COPY_DONE;
        case HOST_COPY_READ_FAILED:
            diagnostic_print(">>failed reading sectors\n");
            return ISO_COPY_READ_FAILED;
        case HOST_COPY_WRITE_FAILED:
            return ISO_COPY_WRITE_FAILED;
        case HOST_COPY_STOPPED:
            return ISO_COPY_STOPPED;
        case HOST_COPY_REFUSED:
            break;  // the rest by reading, from where the kernel stopped
        }
    }
    // `copied` is 0 unless a refused range copy had already moved bytes: after 3000 of 5000, only
    // the last 2000 are streamed.
    const int rc = iso_stream_file(image, entry, static_cast<std::uint32_t>(copied), write_piece, target);
    return rc == 0 ? ISO_COPY_DONE : static_cast<iso_copy_result>(rc);
}

// Sets errno after the copy has returned, so nothing in the copy overwrites it. A write failure
// leaves errno as the copy left it.
int iso_copy_producer(void* job, std::FILE* stream)
{
    const auto* copy = static_cast<const iso_copy_job*>(job);
    switch (iso_copy_file(copy->image, copy->entry, stream)) {
    case ISO_COPY_DONE:
        return 0;
    case ISO_COPY_WRITE_FAILED:
        return file_producer_write_failed;
    case ISO_COPY_STOPPED:
        errno = EINTR;
        return file_producer_stopped;
    case ISO_COPY_NO_MEMORY:
        errno = ENOMEM;
        return file_producer_read_failed;
    case ISO_COPY_READ_FAILED:
        break;
    }
    errno = EIO;
    return file_producer_read_failed;
}
