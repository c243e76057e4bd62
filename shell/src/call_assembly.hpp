#pragma once
// A page call put together from the posts the bridge makes. Every post's
// texts are copied out of its script context as UTF-8 when it arrives, so
// the main loop never holds more than one post's worth of work, and the
// script context lets go of each post at once; the parts are joined and
// read on a worker.

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"
#include "shell/ipc.hpp"
#include "shell/result.hpp"

namespace shell {

// What one call may carry.
namespace call_limits {
// Characters of all the parts of one call: enough for a 64 MiB byte array
// even written out as a JSON list (up to four characters a byte), with room
// for the rest of the call.
constexpr std::size_t kMaxChars = std::size_t{272} << 20;
// Lists of bytes beside the text. A command of the application reads one
// list a call (the page's download script sends a file's bytes as one list);
// the rest is room for arguments holding other small arrays of integers,
// which the bridge sends as lists too. The engine turns every list of a post
// into a string of its own on the main loop before our handler runs, so
// their number is what bounds that work.
constexpr std::size_t kMaxByteLists = 1024;
// Characters one post carries at most. The engine takes each post whole on
// the main loop before our handler runs, and the handler copies it out, so a
// longer call comes in pieces of this size, a post each, then an "end" post
// that stands for the call.
constexpr std::size_t kPieceChars = std::size_t{1} << 20;
// Pieces one call may have: enough for the longest call with every list
// ending in a short piece of its own.
constexpr std::size_t kMaxPieces = 272 + 1025 + 64;
}  // namespace call_limits

// Answers of calls refused before they are read.
namespace call_refusals {
inline constexpr std::string_view kTooLong = "refused: the call's message is longer than 272 MiB";
inline constexpr std::string_view kTooManyLists = "malformed call: more than 1024 lists of bytes in one call";
inline constexpr std::string_view kTooManyPieces = "malformed call: more than 1361 pieces in one call";
inline constexpr std::string_view kNotInPieces = "malformed call: a post of more than 1048576 characters";
inline constexpr std::string_view kNoPieces = "malformed call: the end of a call whose pieces did not arrive";
}  // namespace call_refusals

// An owned reference to a GBytes; copies share it.
class BytesRef {
 public:
  BytesRef() = default;
  static BytesRef adopt(GBytes* bytes) { BytesRef r; r.p_ = bytes; return r; }
  BytesRef(const BytesRef& o) : p_(o.p_ ? g_bytes_ref(o.p_) : nullptr) {}
  BytesRef(BytesRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  BytesRef& operator=(BytesRef o) noexcept { std::swap(p_, o.p_); return *this; }
  ~BytesRef() { if (p_) g_bytes_unref(p_); }
  std::string_view view() const;

 private:
  GBytes* p_ = nullptr;
};

// A stretch of one part of a call (the text, or a list of bytes), copied out
// of the script context: the whole part, or one piece of it.
struct Chunk {
  std::size_t part = 0;
  std::size_t length = 0;  // in UTF-16 code units, as the page wrote it
  BytesRef utf8;
};
using Chunks = std::vector<Chunk>;

// Reads the texts of one post in its own script context: lengths and short
// slices without copying a whole text, and whole texts copied out as UTF-8.
// Lengths are numbers of the script (doubles), never cut to 32 bits.
class PostText {
 public:
  explicit PostText(JSCContext* context);

  // In UTF-16 code units (of a string; of an array, its number of
  // elements); -1 when it cannot be told.
  double length_of(JSCValue* value) const;
  // Whether the text begins with `line` and a line break.
  bool starts_with_line(JSCValue* text, const std::string& line) const;
  // The line that starts at code unit `from`, up to 64 characters of it.
  std::string line_at(JSCValue* text, double from) const;
  // Part `part` of the post (its element `index`), copied out whole; an
  // error when it is no text.
  Result<Chunk> copy(JSCValue* post, guint index, std::size_t part) const;

 private:
  GRef<JSCValue> slice(JSCValue* text, double from, double to) const;
  GRef<JSCValue> length_;
  GRef<JSCValue> slice_;
};

// Copies out the parts of a call posted whole: the text, then up to
// kMaxByteLists lists of bytes, kPieceChars characters in all at most.
Result<Chunks> take_whole_call(const PostText& text, JSCValue* post);

// The pieces of one long call, numbered by the page, as they arrive until
// its end post. A piece out of place, of the wrong kind or over a limit
// refuses the call: it is let go, and the call's end is answered with why.
class CallPieces {
 public:
  explicit CallPieces(std::uint64_t call) : call_(call) {}
  std::uint64_t call() const { return call_; }
  // Piece `sequence` of the call (counting from 0), which continues part
  // `part` or begins the next.
  void add(const PostText& text, JSCValue* post, std::uint64_t sequence, std::uint64_t part);
  // At the call's end: the chunks, or why the call is refused.
  Result<Chunks> finish() &&;

 private:
  void refuse(std::string why);

  std::uint64_t call_;
  std::uint64_t next_ = 0;  // the sequence number the next piece must have
  Chunks chunks_;
  std::size_t size_ = 0;
  std::string failure_;  // once known
};

// The long call a page is putting together: one at a time. A call's first
// piece begins it afresh and lets go of one left unfinished; pieces of any
// other call are passed over. Used on the main loop only.
class LongCall {
 public:
  void add_piece(const PostText& text, JSCValue* post, std::uint64_t call, std::uint64_t sequence,
                 std::uint64_t part);
  // At the end post of `call`: its chunks, or why it is refused.
  Result<Chunks> finish(std::uint64_t call);
  // Lets go of an unfinished call, on a worker.
  void drop();

 private:
  std::unique_ptr<CallPieces> pieces_;
};

// Reads a call from its chunks, on a worker: joins each part's chunks,
// checks that each was copied whole (the engine leaves a lone surrogate
// out), and reads the message after the first `skip` bytes of its text.
Result<InvokeMessage> read_call(Chunks chunks, std::size_t skip);

}  // namespace shell
