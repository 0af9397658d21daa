/*
 * Writes a decoded FFmpeg picture to disk as JPEG or BMP. Both writers first convert the picture
 * with swscale to the pixel format they need. JPEG then runs that one frame through the MJPEG
 * encoder, while BMP builds the file bytes by hand. writeFile stores the result and removes any
 * file it could not write completely.
 */
#include "outside/dorastel/picture_writer.h"

#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace dorastel {

namespace {

// Deleters that free each FFmpeg object on every early return.
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The picture converted to `format`, same size.
std::unique_ptr<AVFrame, FrameFree> converted(const AVFrame& in, AVPixelFormat format) {
  std::unique_ptr<AVFrame, FrameFree> out(av_frame_alloc());
  // A picture without a positive size yields no frame, so both writers fail instead of writing an
  // empty image.
  if (!out || in.width <= 0 || in.height <= 0) return nullptr;
  out->format = format;
  out->width = in.width;
  out->height = in.height;
  // Rows are aligned to 32 bytes, so linesize may exceed width times pixel size, which the BMP row
  // copy allows for.
  if (av_frame_get_buffer(out.get(), 32) < 0) return nullptr;
  // The size is the same in and out, so the context only changes the pixel format.
  std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(in.width, in.height, static_cast<AVPixelFormat>(in.format),
                                                          in.width, in.height, format, SWS_BICUBIC, nullptr, nullptr,
                                                          nullptr));
  if (!sws) return nullptr;
  sws_scale(sws.get(), in.data, in.linesize, 0, in.height, out->data, out->linesize);
  return out;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // A failed write or close removes the file, so no truncated picture is left behind.
  if (std::fclose(f) != 0 || !ok) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

// Little-endian, as BMP headers use: put16 of 0x1234 at offset 2 stores 34 then 12.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

}  // namespace

bool writeJpeg(const AVFrame& picture, const std::string& path) {
  auto yuv = converted(picture, AV_PIX_FMT_YUVJ420P);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!yuv || !codec) return false;
  std::unique_ptr<AVCodecContext, CodecFree> c(avcodec_alloc_context3(codec));
  if (!c) return false;
  c->width = picture.width;
  c->height = picture.height;
  c->pix_fmt = AV_PIX_FMT_YUVJ420P;
  c->time_base = AVRational{1, 25};
  // QSCALE with global_quality of 3 * FF_QP2LAMBDA asks for a fixed quantiser of 3, and the frame
  // carries the same quality.
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = FF_QP2LAMBDA * 3;
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return false;
  yuv->quality = c->global_quality;
  yuv->pts = 0;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  // Sending a null frame right after the picture flushes the encoder, so its single packet can be
  // received at once.
  if (!packet || avcodec_send_frame(c.get(), yuv.get()) < 0 || avcodec_send_frame(c.get(), nullptr) < 0) return false;
  if (avcodec_receive_packet(c.get(), packet.get()) < 0) return false;
  return writeFile(path, packet->data, static_cast<size_t>(packet->size));
}

bool writeBmp(const AVFrame& picture, const std::string& path) {
  auto bgr = converted(picture, AV_PIX_FMT_BGR24);
  if (!bgr) return false;
  const uint32_t w = static_cast<uint32_t>(picture.width), h = static_cast<uint32_t>(picture.height);
  // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
  const uint32_t row = (w * 3 + 3) & ~3u;
  const size_t headers = 14 + 40;
  // Zero-filled, so row padding and header fields that are never set stay 0.
  std::vector<uint8_t> file(headers + static_cast<size_t>(row) * h, 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(file, 2, static_cast<uint32_t>(file.size()));
  put32(file, 10, static_cast<uint32_t>(headers));
  put32(file, 14, 40);
  put32(file, 18, w);
  put32(file, 22, h);  // positive: rows bottom-up
  put16(file, 26, 1);
  put16(file, 28, 24);
  put32(file, 34, row * h);
  put32(file, 38, 2835);  // 72 dpi
  put32(file, 42, 2835);
  for (uint32_t y = 0; y < h; ++y) {
    // Source rows are taken last first, using the frame's own linesize, because a positive height
    // stores the bottom row first.
    const uint8_t* src = bgr->data[0] + static_cast<size_t>(bgr->linesize[0]) * (h - 1 - y);
    // Only w * 3 bytes are copied per row, leaving the padding zero.
    std::copy(src, src + w * 3, file.begin() + static_cast<std::ptrdiff_t>(headers + static_cast<size_t>(row) * y));
  }
  return writeFile(path, file.data(), file.size());
}

}  // namespace dorastel
