// The second G-code editor's program transfer to and from its PLC link: the same request and
// transfer block as the first form, its own link word and completion.
#include <cstring>

#include "engine/core/msg_post.h"
#include "engine/core/req_routing.h"
#include "engine/special/gcode/gcode2_cmd.h"
#include "engine/special/gcode/gcode2_config.h"
#include "engine/special/gcode/gcode_object.h"
#include "engine/special/gcode/gcode_text.h"
#include "kernel_services.h"
#include "msg_id.h"

namespace {

// The link's task, -1 for none (65535) or a number outside the links.
int LinkTask(const uint8_t* cfg) {
  const uint16_t link = GCodeEditor2Cfg(cfg).Link();
  return link == GCODE_NO_LINK ? -1 : LinkTaskOf(link);
}

GCodeXferBlock* NewXferBlock2(const uint8_t* cfg, GCodeEditor2State& st, size_t room) {
  auto* b = static_cast<GCodeXferBlock*>(GCodeAlloc(sizeof(GCodeXferBlock) + room));
  if (!b) return nullptr;
  b->msg = GCodeXferMsg{MSG_FILE_DONE_214, PANEL_TASK_ID, GCODE_XFER_KIND, &b->ctx, 0, &OnGCodeXferDone2};
  std::memcpy(b->name, st.fileReq + gfreq::kName, sizeof b->name);
  b->name[sizeof b->name - 1] = 0;
  std::memcpy(b->ext, st.fileReq + gfreq::kExt, sizeof b->ext);
  b->ext[sizeof b->ext - 1] = 0;
  b->ctx.config = cfg;
  b->ctx.state = &st;
  b->ctx.name = b->name;
  b->ctx.ext = b->ext;
  b->ctx.buffer = b->Buffer();
  b->ctx.status = GCODE_XFER_UNDER_WAY;
  b->orphaned = 0;
  return b;
}

// A full queue is tried again at once: the wait of 0 ms only yields the processor.
void Send(const uint8_t* cfg, GCodeEditor2State& st, GCodeXferBlock* b) {
  st.xfer = b;
  st.xferStatus = GCODE_XFER_UNDER_WAY;
  PostGCodeXfer(GCodeEditor2Cfg(cfg).Link(), b, 0, &OnGCodeXferDone2);
}

}  // namespace

void ReadProgramFromLink_GCodeEditor2(const uint8_t* cfg, GCodeEditor2State& st) {
  const int task = LinkTask(cfg);
  if (task < 0 || GCodeXfer2UnderWay(st)) return;
  // A block the pool refuses starts nothing and leaves the status: commands keep working.
  GCodeXferBlock* b = NewXferBlock2(cfg, st, GCODE2_XFER_ROOM + 1);
  if (!b) return;
  b->ctx.direction = GCODE_XFER_READ;
  b->ctx.size = GCODE2_XFER_ROOM;
  Send(cfg, st, b);
}

void WriteProgramToLink_GCodeEditor2(const uint8_t* cfg, GCodeEditor2State& st) {
  const int task = LinkTask(cfg);
  if (task < 0 || GCodeXfer2UnderWay(st)) return;
  uint8_t* text = nullptr;
  uint32_t length = GCodeTextFromLines2(cfg, st, &text, 0);
  if (text) length = DropEmptyLineEnds2(text, length);
  GCodeXferBlock* b = text && length > 0 ? NewXferBlock2(cfg, st, length) : nullptr;
  if (b) std::memcpy(b->Buffer(), text, length);
  GCodeFree(text);
  if (!b) return;
  b->ctx.direction = GCODE_XFER_WRITE;
  b->ctx.size = length;
  Send(cfg, st, b);
}

void OnGCodeXferDone2(GCodeXferCtx* ctx) {
  if (!ctx) return;
  auto* b = reinterpret_cast<GCodeXferBlock*>(reinterpret_cast<uint8_t*>(ctx) - offsetof(GCodeXferBlock, ctx));
  if (b->orphaned) {
    GCodeFree(b);
    return;
  }
  GCodeEditor2State& st = *static_cast<GCodeEditor2State*>(ctx->state);
  if (ctx->status == 0 && ctx->direction == GCODE_XFER_READ) {
    const size_t n = ctx->size < GCODE2_XFER_ROOM ? ctx->size : GCODE2_XFER_ROOM;
    b->Buffer()[n] = 0;
    ParseGCodeText2(ctx->config, st, reinterpret_cast<const char*>(b->Buffer()));
    ResetGCodeEditor2View(ctx->config, st);
    st.program.modified = 1;
  }
  // A failure is not kept: the editor takes commands again at once.
  st.xferStatus = 0;
  if (st.xfer == b) st.xfer = nullptr;
  GCodeFree(b);
}

void ReleaseXfer_GCodeEditor2(GCodeEditor2State& st) {
  if (!st.xfer) return;
  // The link task still holds the record: its completion only frees the block.
  if (GCodeXfer2UnderWay(st))
    st.xfer->orphaned = 1;
  else
    GCodeFree(st.xfer);
  st.xfer = nullptr;
}
