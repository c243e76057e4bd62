#pragma once
// A page call put together from the posts the page's call sender makes. Every post's
// texts are copied out of its script context as UTF-8 when it arrives, so
// the main loop never holds more than one post's worth of work, and the
// script context lets go of each post at once; the parts are joined and
// read on a worker.

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"
#include "shell/ipc.hpp"
#include "shell/result.hpp"

namespace shell {

// What one call may carry. The page's call sender is given the same numbers
// and applies them before it posts anything; they are checked here again.
namespace call_limits {
// Characters of a call's text and bytes of its lists: enough for a 64 MiB
// byte array even written out as a JSON list (up to four characters a byte),
// with room for the rest of the call.
constexpr std::size_t kMaxChars = std::size_t{272} << 20;
// Lists of bytes beside the text. A command of the application reads one
// list a call (the page's download script sends a file's bytes as one list);
// the rest is room for arguments holding other small arrays of integers,
// which the bridge sends as lists too.
constexpr std::size_t kMaxByteLists = 1024;
// Characters one post carries at most, its first element aside (a list of
// bytes goes as Base64). The engine takes each post whole on the main loop
// before our handler runs, and the handler copies it out, so a call comes in
// pieces of this size, a post each, then an "end" post that stands for the
// call.
constexpr std::size_t kPieceChars = std::size_t{1} << 20;
// Pieces one call may have: enough for the longest call with every list
// ending in a short piece of its own.
constexpr std::size_t kMaxPieces = 272 + 1025 + 64;
// Pieces the sender has on their way at once: together they hold no more
// than kPieceChars, so the main loop takes at most one piece's worth of
// characters, or this many small posts, between two of its other tasks.
constexpr std::size_t kPiecesInFlight = 16;
// Characters of the first element of a post: the token line and the kind.
constexpr std::size_t kMaxHeadChars = 256;
}  // namespace call_limits

// Answers of calls refused before they are read.
namespace call_refusals {
inline constexpr std::string_view kTooLong = "refused: the call's message is longer than 272 MiB";
inline constexpr std::string_view kTooManyLists = "malformed call: more than 1024 lists of bytes in one call";
inline constexpr std::string_view kTooManyPieces = "malformed call: more than 1361 pieces in one call";
inline constexpr std::string_view kNotInPieces = "malformed call: a post of more than 1048576 characters";
inline constexpr std::string_view kNoPieces = "malformed call: the end of a call whose pieces did not arrive";
// A post of an earlier page load, or of anything but the page's sender.
inline constexpr std::string_view kForeign = "refused: the call did not come through the page's own bridge";
// A call made after its page was left, answered by the sender.
inline constexpr std::string_view kPageLeft = "refused: the page was left";
}  // namespace call_refusals

// A stretch of one part of a call (the text, or a list of bytes in Base64),
// copied out of the script context: the whole part, or one piece of it.
struct Chunk {
  std::size_t part = 0;
  std::size_t length = 0;  // in UTF-16 code units, as the page wrote it
  GRef<GBytes> utf8;
};
using Chunks = std::vector<Chunk>;

// Reads the texts of one post in its own script context: their lengths
// without copying them, then copies them out as UTF-8. Lengths are numbers
// of the script (doubles), never cut to 32 bits.
class PostText {
 public:
  explicit PostText(JSCContext* context);

  // In UTF-16 code units (of a string; of an array, its number of
  // elements); -1 when it cannot be told.
  double length_of(JSCValue* value) const;
  // Element `index` of the post when it is a text of at most `max` code
  // units, copied out; nothing otherwise.
  std::optional<std::string> short_text(JSCValue* post, guint index, std::size_t max) const;
  // Part `part` of the call (element `index` of the post), copied out whole;
  // an error when it is no text.
  Result<Chunk> copy(JSCValue* post, guint index, std::size_t part) const;

 private:
  GRef<JSCValue> length_;
};

// The pieces of one call, numbered by the page, as they arrive until its end
// post. A piece out of place, of the wrong kind or over a limit refuses the
// call: it is let go, the piece is answered with why, and so is the call's
// end.
class CallPieces {
 public:
  explicit CallPieces(std::uint64_t call) : call_(call) {}
  std::uint64_t call() const { return call_; }
  // Piece `sequence` of the call (counting from 0): the chunks of the post
  // after its first element, the first of which continues part `part` or
  // begins it, each of the others beginning the part after. An error once
  // the call is refused.
  Result<void> add(const PostText& text, JSCValue* post, std::uint64_t sequence, std::uint64_t part);
  // At the call's end: the chunks, or why the call is refused.
  Result<Chunks> finish() &&;

 private:
  Error refuse(std::string why);

  std::uint64_t call_;
  std::uint64_t next_ = 0;  // the sequence number the next piece must have
  Chunks chunks_;
  std::size_t size_ = 0;
  std::string failure_;  // once known
};

// The calls a page's sender posts, put together one at a time: a call's
// first piece begins it afresh and lets go of one left unfinished; pieces of
// any other call are refused. Reads the posts' first elements, the token
// line and the kind. Used on the main loop only.
class CallAssembly {
 public:
  // One post, from the page load whose token is `token`: a piece taken (no
  // chunks), a call ended (its chunks, to be read), or why it is refused.
  Result<std::optional<Chunks>> receive(JSCValue* post, const std::string& token);
  // Lets go of an unfinished call, on a worker.
  void drop();

 private:
  Result<void> add_piece(const PostText& text, JSCValue* post, std::uint64_t call, std::uint64_t sequence,
                         std::uint64_t part);
  Result<Chunks> finish(std::uint64_t call);

  std::unique_ptr<CallPieces> pieces_;
};

// Reads a call from its chunks, on a worker: joins each part's chunks,
// checks that each was copied whole (the engine leaves a lone surrogate
// out), decodes the lists of bytes, and reads the message from its text.
Result<InvokeMessage> read_call(Chunks chunks);

}  // namespace shell
