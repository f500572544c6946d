#pragma once
// The blenders the screen-space post passes gather a frame's requests with:
// a weighted sum, or a running weighted average. A parameter record brings
// Add(p, w) and Lerp(p, t) over the fields it blends.
namespace TULM::Fulgor {

template <class P>
struct Blender {
  P v{};
  float w = 0.0f;  // total weight this frame
};

template <class P>
struct AddBlender : Blender<P> {
  void Add(const P& p, float weight) {
    this->v.Add(p, weight);
    this->w += weight;
  }
};

// The first request of a frame replaces `v`; later ones average in by weight.
// A request of no weight is ignored (it would divide nothing by nothing).
template <class P>
struct LerpBlender : Blender<P> {
  void Add(const P& p, float weight) {
    if (!(weight > 0.0f)) return;
    this->v = this->v.Lerp(p, weight / (this->w + weight));
    this->w += weight;
  }
};

}  // namespace TULM::Fulgor
