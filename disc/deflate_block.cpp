#include "disc/deflate_block.h"

#include "platform/alloc.h"

#include <climits>
#include <new>
#include <zlib.h>

struct deflate_decoder {
    z_stream stream;
};

namespace {

// zlib's memory goes through the core's allocator, so that tests can make it fail and count it.
voidpf zlib_alloc(voidpf, uInt items, uInt size)
{
    if (size != 0 && items > static_cast<uInt>(-1) / size)
        return Z_NULL;
    return mem_alloc(static_cast<std::size_t>(items) * size);
}

void zlib_free(voidpf, voidpf block)
{
    mem_free(block);
}

}  // namespace

deflate_decoder* deflate_decoder_new()
{
    void* block = mem_alloc(sizeof(deflate_decoder));
    if (!block)
        return nullptr;
    auto* decoder = new (block) deflate_decoder{};
    decoder->stream.zalloc = zlib_alloc;
    decoder->stream.zfree = zlib_free;
    decoder->stream.opaque = Z_NULL;
    // Negative window bits: a raw stream, no header, no checksum.
    if (inflateInit2(&decoder->stream, -15) != Z_OK) {
        mem_free(block);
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
    mem_free(decoder);
}
