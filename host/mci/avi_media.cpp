/*
 * Opens a video file through libavformat, picks its best video stream and opens a decoder for it,
 * recording size, frame rate and frame count in an AviMedia that owns every library context until
 * AviMediaClose frees them. A frame is fetched by index: the decoder either runs forward from the
 * frame it gives next or seeks back to a key frame, then decodes until it reaches the index, and
 * libswscale turns the picture into 0x00RRGGBB pixels. Audio is a separate pass that reopens the
 * file, decodes its best audio stream whole and converts every sample to 16-bit PCM.
 */
#include "mci/avi_media.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

struct AviMedia {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* scaler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  AVRational time_base{1, 1};
  AVRational rate{0, 1};  // frames per second
  int64_t start_pts = 0;
  uint32_t frames = 0;
  int width = 0, height = 0;
  int64_t next = 0;      // the frame the decoder gives next, -1 after a seek
  bool drained = false;  // end of file sent to the decoder
};

namespace {

// The frame index of a timestamp in the stream's time base.
int64_t IndexOfPts(const AviMedia* m, int64_t pts) {
  // The offset from start_pts is rescaled to units of 1/rate and rounded to nearest: time base
  // 1/1000, 15 fps and pts 200 give frame 3. The int64 minimum and maximum pass through unrounded.
  AVRational frame_time = av_inv_q(m->rate);
  return av_rescale_q_rnd(pts - m->start_pts, m->time_base, frame_time,
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// The inverse of IndexOfPts: frame 3 at 15 fps in a 1/1000 time base is pts 200 past start_pts.
int64_t PtsOfIndex(const AviMedia* m, int64_t index) {
  return m->start_pts + av_rescale_q(index, av_inv_q(m->rate), m->time_base);
}

// The next decoded picture into m->frame; false at the end or on an error.
bool DecodeNext(AviMedia* m) {
  for (;;) {
    int r = avcodec_receive_frame(m->codec, m->frame);
    if (r == 0) return true;
    if (r != AVERROR(EAGAIN)) return false;
    if (m->drained) return false;
    r = av_read_frame(m->format, m->packet);
    // Packets of other streams are read and dropped; at the end of the file a null packet puts the
    // decoder into draining, so the frames it still holds come out before a later receive reports
    // the end.
    if (r < 0) {
      m->drained = true;
      avcodec_send_packet(m->codec, nullptr);
      continue;
    }
    if (m->packet->stream_index == m->stream) {
      int s = avcodec_send_packet(m->codec, m->packet);
      av_packet_unref(m->packet);
      if (s < 0 && s != AVERROR(EAGAIN)) return false;
    } else {
      av_packet_unref(m->packet);
    }
  }
}

// AVSEEK_FLAG_BACKWARD lands on the key frame at or before the target; the flush drops frames
// buffered from the old place, and next becomes -1 because the first frame's index is known only
// from its timestamp.
bool Seek(AviMedia* m, int64_t index) {
  if (av_seek_frame(m->format, m->stream, PtsOfIndex(m, index), AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  avcodec_flush_buffers(m->codec);
  m->drained = false;
  m->next = -1;
  return true;
}

// The buffer is zeroed first, so a scaler that cannot be made leaves a black frame. SWS_POINT
// picks the nearest pixel; AV_PIX_FMT_BGR0 bytes B, G, R, 0 read as a little-endian uint32 give
// 0x00RRGGBB.
void Convert(AviMedia* m, std::vector<uint32_t>* pixels) {
  pixels->assign(static_cast<size_t>(m->width) * m->height, 0);
  m->scaler = sws_getCachedContext(
      m->scaler, m->frame->width, m->frame->height, static_cast<AVPixelFormat>(m->frame->format),
      m->width, m->height, AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
  if (!m->scaler) return;
  uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(pixels->data()), nullptr, nullptr, nullptr};
  int strides[4] = {m->width * 4, 0, 0, 0};
  sws_scale(m->scaler, m->frame->data, m->frame->linesize, 0, m->frame->height, planes, strides);
  for (uint32_t& p : *pixels) p &= 0x00FFFFFF;
}

}  // namespace

AviMedia* AviMediaOpen(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);  // a damaged file is reported by the result, not on stderr
  auto m = std::make_unique<AviMedia>();
  // A failed avformat_open_input leaves format null, so only the bare AviMedia is freed; from here
  // on fail() closes whatever has been opened.
  if (avformat_open_input(&m->format, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  auto fail = [&]() -> AviMedia* {
    AviMediaClose(m.release());
    return nullptr;
  };
  if (avformat_find_stream_info(m->format, nullptr) < 0) return fail();
  const AVCodec* decoder = nullptr;
  m->stream = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (m->stream < 0 || !decoder) return fail();
  AVStream* s = m->format->streams[m->stream];
  m->codec = avcodec_alloc_context3(decoder);
  if (!m->codec || avcodec_parameters_to_context(m->codec, s->codecpar) < 0 ||
      avcodec_open2(m->codec, decoder, nullptr) < 0)
    return fail();
  m->width = m->codec->width;
  m->height = m->codec->height;
  if (m->width <= 0 || m->height <= 0 || m->width > 8192 || m->height > 8192) return fail();
  m->time_base = s->time_base;
  // All frame indexes are counted in this rate: avg_frame_rate, else r_frame_rate, else 15 fps.
  m->rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
  if (m->rate.num <= 0 || m->rate.den <= 0) m->rate = {15, 1};
  m->start_pts = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
  // The frame count comes from the header; without one, the duration is rescaled to frames: 10000
  // in a 1/1000 time base at 15 fps gives 150. A file with no count at all is refused.
  if (s->nb_frames > 0) {
    m->frames = static_cast<uint32_t>(std::min<int64_t>(s->nb_frames, UINT32_MAX));
  } else if (s->duration != AV_NOPTS_VALUE && s->duration > 0) {
    m->frames = static_cast<uint32_t>(
        std::min<int64_t>(av_rescale_q(s->duration, s->time_base, av_inv_q(m->rate)), UINT32_MAX));
  }
  if (m->frames == 0) return fail();
  m->packet = av_packet_alloc();
  m->frame = av_frame_alloc();
  if (!m->packet || !m->frame) return fail();
  return m.release();
}

// Each free call takes null, so a media that failed halfway through opening closes too.
void AviMediaClose(AviMedia* m) {
  if (!m) return;
  sws_freeContext(m->scaler);
  av_frame_free(&m->frame);
  av_packet_free(&m->packet);
  avcodec_free_context(&m->codec);
  avformat_close_input(&m->format);
  delete m;
}

uint32_t AviMediaFrameCount(const AviMedia* m) {
  return m->frames;
}
double AviMediaFramesPerSecond(const AviMedia* m) {
  return av_q2d(m->rate);
}
int AviMediaWidth(const AviMedia* m) {
  return m->width;
}
int AviMediaHeight(const AviMedia* m) {
  return m->height;
}

bool AviMediaDecodeFrame(AviMedia* m, uint32_t index, std::vector<uint32_t>* pixels) {
  if (index >= m->frames) return false;
  // Going back, or far ahead: seek to the key frame before it and decode forward.
  if (m->next < 0 || index < m->next || index > m->next + 30) {
    if (!Seek(m, index)) return false;
  }
  for (;;) {
    if (!DecodeNext(m)) return false;
    int64_t pts = m->frame->best_effort_timestamp;
    // A frame without a timestamp takes the index expected next, 0 right after a seek.
    int64_t got = pts == AV_NOPTS_VALUE ? (m->next < 0 ? 0 : m->next) : IndexOfPts(m, pts);
    m->next = got + 1;
    // The first frame at or past index is returned, so a frame the stream lacks is replaced by the
    // one after it.
    if (got >= index) {
      Convert(m, pixels);
      return true;
    }
  }
}

// Opens the file anew, apart from any AviMedia, and builds interleaved samples at the codec's
// rate.
bool AviMediaDecodeAudio(const std::string& path, AviAudio* audio) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = false;
  const AVCodec* decoder = nullptr;
  int stream = -1;
  if (packet && frame && avformat_find_stream_info(format, nullptr) >= 0 &&
      (stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0)) >= 0 &&
      decoder && (codec = avcodec_alloc_context3(decoder)) &&
      avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
      avcodec_open2(codec, decoder, nullptr) >= 0 && codec->sample_rate > 0 &&
      codec->ch_layout.nb_channels > 0) {
    audio->rate = codec->sample_rate;
    // At most two channels are kept; from is capped by the frame's own channel count in case a
    // frame carries fewer than the codec reported.
    audio->channels = std::min(codec->ch_layout.nb_channels, 2);
    audio->samples.clear();
    ok = true;
    bool drained = false;
    while (ok) {
      int r = avcodec_receive_frame(codec, frame);
      if (r == 0) {
        AVSampleFormat f = static_cast<AVSampleFormat>(frame->format);
        bool planar = av_sample_fmt_is_planar(f);
        int size = av_get_bytes_per_sample(f);
        int in_channels = frame->ch_layout.nb_channels;
        for (int i = 0; i < frame->nb_samples; ++i) {
          for (int c = 0; c < audio->channels; ++c) {
            int from = std::min(c, in_channels - 1);
            // Planar formats keep each channel in its own plane; packed ones interleave all
            // channels in plane 0.
            const uint8_t* p = planar ? frame->extended_data[from] + static_cast<size_t>(i) * size
                                      : frame->extended_data[0] +
                                            (static_cast<size_t>(i) * in_channels + from) * size;
            double v = 0;
            // av_get_packed_sample_fmt maps planar formats to their packed counterparts, so one
            // case covers both layouts.
            switch (av_get_packed_sample_fmt(f)) {
              case AV_SAMPLE_FMT_U8:
                v = (p[0] - 128) / 128.0;
                break;
              case AV_SAMPLE_FMT_S16: {
                int16_t s;
                std::memcpy(&s, p, 2);
                v = s / 32768.0;
                break;
              }
              case AV_SAMPLE_FMT_S32: {
                int32_t s;
                std::memcpy(&s, p, 4);
                v = s / 2147483648.0;
                break;
              }
              case AV_SAMPLE_FMT_FLT: {
                float s;
                std::memcpy(&s, p, 4);
                v = s;
                break;
              }
              case AV_SAMPLE_FMT_DBL: {
                double s;
                std::memcpy(&s, p, 8);
                v = s;
                break;
              }
              // Any other sample format ends the loop and makes the call fail.
              default:
                ok = false;
                break;
            }
            // lrint rounds and the clamp keeps full scale in range: 1.0 gives 32768, stored as
            // 32767.
            audio->samples.push_back(
                static_cast<int16_t>(std::clamp(std::lrint(v * 32768.0), -32768L, 32767L)));
          }
        }
        continue;
      }
      // Any error, the end of the stream, or EAGAIN after draining ends decoding, keeping the
      // samples so far.
      if (r != AVERROR(EAGAIN) || drained) break;
      if (av_read_frame(format, packet) < 0) {
        drained = true;
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
    }
  }
  avcodec_free_context(&codec);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return ok && !audio->samples.empty();
}
