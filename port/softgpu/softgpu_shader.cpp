// The shader stage's texel-reading spans, compiled apart from the rest of the
// rasteriser so that the span instances build side by side.
#include "port/softgpu/softgpu_spans.h"

namespace softgpu::detail {

SpanFn SpanTexelShader(const Pipeline& p) { return SpanTexel<Pipeline::kShader>(p); }

}  // namespace softgpu::detail
