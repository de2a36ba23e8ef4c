/*
 * Builds test AVI files with FFmpeg: a raw BGR24 video stream of kAviWidth by kAviHeight at
 * kAviFps, each frame one flat colour from FrameColour, and with sound a mono 16-bit PCM stream
 * carrying one frame's worth of samples at a constant level per video frame. Encode feeds a frame
 * to its codec and writes every packet that comes back, and a null frame drains the codec. MakeAvi
 * returns false if any step of the set-up fails. OnZ turns a host path into one on drive Z:.
 */
#include "support/avi_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Encodes one frame (or, with frame null, drains the encoder) into the file.
bool Encode(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  // After the send, every packet ready is taken; receive returns nonzero once none is ready, or
  // once a drained codec is done.
  if (avcodec_send_frame(codec, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  while (avcodec_receive_packet(codec, packet) == 0) {
    // The codec counts in its own time base, 1/kAviFps or 1/kAviRate, while the file needs the
    // stream's, so each timestamp is converted.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    av_interleaved_write_frame(out, packet);
  }
  av_packet_free(&packet);
  return true;
}

}  // namespace

// Frame i has red i*20, green 255 - i*20 and blue 0x40 as 0x00RRGGBB; for example, frame 2 is
// 0x28D740. Red and green each stay within a byte only for i from 0 to 12.
uint32_t FrameColour(int i) {
  return (static_cast<uint32_t>(i * 20) << 16) | (static_cast<uint32_t>(255 - i * 20) << 8) | 0x40;
}

bool MakeAvi(const std::string& path, int frames, bool with_sound) {
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0) return false;
  const AVCodec* raw = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
  AVStream* vs = avformat_new_stream(out, nullptr);
  AVCodecContext* video = avcodec_alloc_context3(raw);
  video->width = kAviWidth;
  video->height = kAviHeight;
  video->pix_fmt = AV_PIX_FMT_BGR24;
  video->time_base = {1, kAviFps};
  video->framerate = {kAviFps, 1};
  if (avcodec_open2(video, raw, nullptr) < 0) return false;
  avcodec_parameters_from_context(vs->codecpar, video);
  vs->time_base = video->time_base;
  AVStream* as = nullptr;
  AVCodecContext* sound = nullptr;
  if (with_sound) {
    const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    as = avformat_new_stream(out, nullptr);
    sound = avcodec_alloc_context3(pcm);
    sound->sample_fmt = AV_SAMPLE_FMT_S16;
    sound->sample_rate = kAviRate;
    av_channel_layout_default(&sound->ch_layout, 1);
    sound->time_base = {1, kAviRate};
    if (avcodec_open2(sound, pcm, nullptr) < 0) return false;
    avcodec_parameters_from_context(as->codecpar, sound);
    as->time_base = sound->time_base;
  }
  if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(out, nullptr) < 0) return false;
  AVFrame* picture = av_frame_alloc();
  picture->format = AV_PIX_FMT_BGR24;
  picture->width = kAviWidth;
  picture->height = kAviHeight;
  av_frame_get_buffer(picture, 0);
  AVFrame* samples = av_frame_alloc();
  for (int i = 0; i < frames; ++i) {
    // The one picture buffer is reused for every frame, so it is made writable before it is
    // overwritten.
    av_frame_make_writable(picture);
    uint32_t c = FrameColour(i);
    for (int y = 0; y < kAviHeight; ++y)
      for (int x = 0; x < kAviWidth; ++x) {
        // Rows are addressed through linesize, which may be more than 3 * kAviWidth; the bytes go
        // in BGR order, blue first.
        uint8_t* p = picture->data[0] + y * picture->linesize[0] + 3 * x;
        p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
      }
    picture->pts = i;
    Encode(out, video, vs, picture);
    if (sound) {
      // Drops the last frame's buffer, so av_frame_get_buffer allocates a fresh one for these
      // samples.
      av_frame_unref(samples);
      samples->format = AV_SAMPLE_FMT_S16;
      samples->sample_rate = kAviRate;
      av_channel_layout_default(&samples->ch_layout, 1);
      // kAviRate / kAviFps samples match one video frame, and counting pts in samples fits the
      // 1/kAviRate time base.
      samples->nb_samples = kAviRate / kAviFps;
      av_frame_get_buffer(samples, 0);
      int16_t* s = reinterpret_cast<int16_t*>(samples->data[0]);
      // The level (i + 1) * 1000 tells which video frame each block of sound belongs to.
      for (int k = 0; k < samples->nb_samples; ++k) s[k] = static_cast<int16_t>((i + 1) * 1000);
      samples->pts = static_cast<int64_t>(i) * samples->nb_samples;
      Encode(out, sound, as, samples);
    }
  }
  // Both encoders are drained before the trailer, so that no packet still held by a codec is lost.
  Encode(out, video, vs, nullptr);
  if (sound) Encode(out, sound, as, nullptr);
  av_write_trailer(out);
  av_frame_free(&picture);
  av_frame_free(&samples);
  avcodec_free_context(&video);
  avcodec_free_context(&sound);
  avio_closep(&out->pb);
  avformat_free_context(out);
  return true;
}


// For example, "/tmp/a.avi" becomes "Z:\tmp\a.avi".
std::string OnZ(const std::string& linux_path) {
  std::string p = "Z:" + linux_path;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

