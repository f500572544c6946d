/*
 * Sits between a movie's chunk supplier and the codec, owning the codec and one read-ahead chunk.
 * The first GetFrame pulls a chunk, during which the supplier may call ChooseCodec; later frame
 * calls go straight to the codec, which can draw its data through GetChunk.
 */
#include "framework/modules/mirl/mirl.h"

namespace MIRL {

MIRL_SYSTEM mirl_sys;

DECODER::DECODER(const CODEC_IDATA* idata) {
  if (idata != nullptr) m_IData = *idata;
}

DECODER::~DECODER() {
  if (m_FirstChunk != nullptr) {
    // The read-ahead chunk still belongs to the supplier's stream, so it is given back through the
    // callback.
    CHUNK* c = m_FirstChunk;
    m_FirstChunk = nullptr;
    ReleaseChunk(c);
  }
  FreeChosenCodec();
}

s32 DECODER::ChooseCodec(CODEC* codec, CHUNK* first) {
  if (codec == nullptr) return 0;
  FreeChosenCodec();
  m_codec = codec;
  // Set before Init so the codec can already fetch this chunk through GetChunk.
  m_FirstChunk = first;
  const s32 result = codec->Init(this, first);
  if (result != kCodecInitOk) {
    // On failure the chunk is forgotten, not released, because the caller still holds it.
    m_FirstChunk = nullptr;
    FreeChosenCodec();
  }
  return result;
}

void DECODER::FreeChosenCodec() {
  CODEC* c = m_codec;
  m_codec = nullptr;
  Delete(c);
}

FRAME* DECODER::GetFrame(u32 frameNumber) {
  if (m_codec == nullptr && m_FirstChunk == nullptr) {
    // Fetching the first chunk chooses the codec (the chunk supply does it
    // when it meets a codec's header) and keeps the chunk as read-ahead.
    CHUNK* c = GetChunk();
    if (c != nullptr && c != m_FirstChunk) ReleaseChunk(c);
  }
  if (m_codec == nullptr) return nullptr;
  return m_codec->GetFrame(frameNumber);
}

void DECODER::ReleaseFrame(FRAME* frame) {
  if (m_codec != nullptr && frame != nullptr) m_codec->ReleaseFrame(frame);
}

u32 DECODER::GetCurrentFrameNumber() { return m_codec != nullptr ? m_codec->GetCurrentFrameNumber() : 0; }

f32 DECODER::GetFrameRate() { return m_codec != nullptr ? m_codec->GetFrameRate() : 0.0f; }

CHUNK* DECODER::GetChunk() {
  if (m_FirstChunk != nullptr) {
    CHUNK* c = m_FirstChunk;
    m_FirstChunk = nullptr;
    return c;
  }
  CHUNK* c = nullptr;
  if (m_IData.m_GetDataFunc == nullptr) return nullptr;
  m_IData.m_GetDataFunc(this, m_IData.m_Streamer, &c);
  return c;
}

void DECODER::ReleaseChunk(CHUNK* chunk) {
  if (chunk != nullptr && m_IData.m_ReleaseDataFunc != nullptr)
    m_IData.m_ReleaseDataFunc(this, m_IData.m_Streamer, chunk);
}

}  // namespace MIRL
