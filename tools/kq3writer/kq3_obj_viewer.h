#pragma once
// The picture viewer (type 46) and the hosted view (type 70): their configurations from the JSON
// keys "pictureViewer" and "hostedView", with the reads and addresses the viewer needs.
#include <nlohmann/json_fwd.hpp>

#include "kq3_engine.h"

namespace kq3w {

// "pictureViewer": rect, frameRect, frameWord, colourWord, spareWord, viewWidth, viewHeight,
// frameShown, kind, dataType, options, ticksPerState, content, label, visibility, bitKind,
// bitNo, nameLength, shapes (one shape number per state; the count follows), address (the
// control value, event 1), nameAddress (option 8) and resetAddress (option 2).
EngineObject PictureViewerFrom(const nlohmann::json& j);
// "hostedView": rect (the content), frameRect, frameWord, colourWord, spareWord, enable,
// visibility (record indexes).
EngineObject HostedViewFrom(const nlohmann::json& j);

}  // namespace kq3w
