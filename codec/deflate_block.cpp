#include "codec/deflate_block.h"

#include <climits>
#include <new>
#include <zlib.h>

struct deflate_decoder {
    z_stream stream;
    void* (*allocate)(std::size_t size);
    void (*release)(void* block);
};

namespace {

// zlib's memory goes through the caller's allocator, so that tests can make it fail and count it.
voidpf zlib_alloc(voidpf opaque, uInt items, uInt size)
{
    if (size != 0 && items > static_cast<uInt>(-1) / size)
        return Z_NULL;
    return static_cast<deflate_decoder*>(opaque)->allocate(static_cast<std::size_t>(items) * size);
}

void zlib_free(voidpf opaque, voidpf block)
{
    static_cast<deflate_decoder*>(opaque)->release(block);
}

}  // namespace

deflate_decoder* deflate_decoder_new(void* (*allocate)(std::size_t size), void (*release)(void* block))
{
    if (!allocate || !release)
        return nullptr;
    void* block = allocate(sizeof(deflate_decoder));
    if (!block)
        return nullptr;
    auto* decoder = new (block) deflate_decoder{};
    decoder->allocate = allocate;
    decoder->release = release;
    decoder->stream.zalloc = zlib_alloc;
    decoder->stream.zfree = zlib_free;
    decoder->stream.opaque = decoder;
    // Negative window bits: a raw stream, no header, no checksum.
    if (inflateInit2(&decoder->stream, -15) != Z_OK) {
        release(block);
        return nullptr;
    }
    return decoder;
}

bool deflate_block_decode(deflate_decoder* decoder, const std::uint8_t* source, std::size_t source_size,
                          std::uint8_t* dest, std::size_t dest_size)
{
    // zlib counts in uInt; a container's block is at most a few MiB.
    if (!decoder || !source || !dest || source_size > UINT_MAX || dest_size > UINT_MAX)
        return false;
    z_stream& stream = decoder->stream;
    if (inflateReset(&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = static_cast<uInt>(source_size);
    stream.next_out = dest;
    stream.avail_out = static_cast<uInt>(dest_size);
    // With all input and all room given at once, Z_FINISH either ends the stream or reports
    // why not: no room left for more output, input ended early, or a corrupt stream.
    int status = inflate(&stream, Z_FINISH);
    return status == Z_STREAM_END && stream.avail_out == 0;
}

void deflate_decoder_free(deflate_decoder* decoder)
{
    if (!decoder)
        return;
    inflateEnd(&decoder->stream);
    decoder->release(decoder);
}
