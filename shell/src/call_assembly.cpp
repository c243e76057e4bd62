/*
 * Builds a page's call from its posts and reads it. On the main loop, CallAssembly::receive checks
 * each post's first element for the page load's token and a kind word. It hands a "piece" to the
 * one CallPieces in progress, which checks order and limits and copies the chunks out as UTF-8. On
 * "end" it hands back the chunks, and read_call later joins each part's chunks, checks their
 * lengths, decodes the Base64 lists and reads the message. A refused call's chunks are let go
 * through release_on_worker.
 */
#include "call_assembly.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include "shell/runtime.hpp"
#include "shell/utf8.hpp"

namespace shell {
namespace {

std::string malformed(std::string_view what) { return "malformed call: " + std::string(what); }

std::string_view view_of(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  return {static_cast<const char*>(data), size};
}

}  // namespace

PostText::PostText(JSCContext* context)
    : length_(GRef<JSCValue>::adopt(jsc_context_evaluate(context, "(function (s) { return s.length; })", -1))) {}

double PostText::length_of(JSCValue* value) const {
  GRef<JSCValue> n = GRef<JSCValue>::adopt(jsc_value_function_call(length_.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  // A failed call or a non-number result gives -1, which every caller's `>= 0` test refuses.
  return n && jsc_value_is_number(n.get()) ? jsc_value_to_double(n.get()) : -1;
}

std::optional<std::string> PostText::short_text(JSCValue* post, guint index, std::size_t max) const {
  GRef<JSCValue> text = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(post, index));
  if (!text || !jsc_value_is_string(text.get())) return std::nullopt;
  const double length = length_of(text.get());
  // Written as a negated test so that a NaN length is refused too; with max 256, a head of 300
  // code units gives nothing and is never copied.
  if (!(length >= 0 && length <= static_cast<double>(max))) return std::nullopt;
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(text.get());
  return std::string(view_of(bytes));
}

Result<Chunk> PostText::copy(JSCValue* post, guint index, std::size_t part) const {
  GRef<JSCValue> text = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(post, index));
  if (!text || !jsc_value_is_string(text.get())) return make_error("not a text");
  const double length = length_of(text.get());
  if (!(length >= 0)) return make_error("not a text");
  // The length kept here is in UTF-16 code units; read_call compares it against the copied UTF-8
  // to find characters the copy left out.
  return Chunk{part, static_cast<std::size_t>(length), GRef<GBytes>::adopt(jsc_value_to_string_as_bytes(text.get()))};
}

Error CallPieces::refuse(std::string why) {
  // Stored so that every later piece and the call's end get the same answer, and so that add stops
  // copying.
  failure_ = std::move(why);
  release_on_worker(std::move(chunks_));  // let go of what the page sent
  chunks_.clear();
  return make_error(failure_);
}

Result<void> CallPieces::add(const PostText& text, JSCValue* post, std::uint64_t sequence, std::uint64_t part) {
  if (!failure_.empty()) return make_error(failure_);
  // next_ advances even on a mismatch, but a mismatch refuses the call, so the counter is not used
  // again.
  if (sequence != next_++) {
    return refuse(malformed("piece " + std::to_string(sequence) + " of the call came out of order"));
  }
  // next_ already counts this piece: sequences 0 to 1360 pass, and sequence 1361 is refused.
  if (next_ > call_limits::kMaxPieces) return refuse(std::string(call_refusals::kTooManyPieces));
  const double elements = text.length_of(post);
  // Element 0 is the head, so at least one chunk must follow; at most 1025 chunks fit in one post.
  if (!(elements >= 2 && elements - 2 <= call_limits::kMaxByteLists)) {
    return refuse(elements >= 2 ? std::string(call_refusals::kTooManyLists) : malformed("a piece without its text"));
  }
  const auto chunks = static_cast<guint>(elements - 1);
  // The lengths first: a post over the limit is refused before any copy.
  // A call's size counts the characters of its text and the bytes of its
  // lists, which come in Base64, four characters for three bytes.
  double chars = 0, size = 0;
  for (guint i = 1; i <= chunks; ++i) {
    GRef<JSCValue> chunk = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(post, i));
    const double length = chunk && jsc_value_is_string(chunk.get()) ? text.length_of(chunk.get()) : -1;
    if (!(length >= 0)) return refuse(malformed("a piece of the message is not a text"));
    chars += length;
    // Parses as `size += (part + (i - 1) == 0) ? length : ...`: only the call's text (part 0)
    // counts characters, and each list chunk counts whole Base64 quartets as three bytes each, so
    // a list chunk of 10 characters counts 6.
    size += part + (i - 1) == 0 ? length : std::floor(length / 4) * 3;
  }
  // A post whose chunks hold more than kPieceChars characters in total is refused, even when the
  // call as a whole would fit.
  if (chars > static_cast<double>(call_limits::kPieceChars)) return refuse(std::string(call_refusals::kNotInPieces));
  // Checked before adding, against the running total over all pieces.
  if (size_ + static_cast<std::size_t>(size) > call_limits::kMaxChars) return refuse(std::string(call_refusals::kTooLong));
  size_ += static_cast<std::size_t>(size);
  for (guint i = 1; i <= chunks; ++i) {
    const std::uint64_t of = part + (i - 1);
    const std::size_t last = chunks_.empty() ? 0 : chunks_.back().part;
    // The call's first chunk must begin part 0, and each later chunk must continue the last part
    // or begin the next one, so that parts arrive complete and in order.
    if (chunks_.empty() ? of != 0 : of != last && of != last + 1) {
      return refuse(malformed("a piece of part " + std::to_string(of) + " came out of order"));
    }
    if (of > call_limits::kMaxByteLists) return refuse(std::string(call_refusals::kTooManyLists));
    auto chunk = text.copy(post, i, static_cast<std::size_t>(of));
    if (!chunk) return refuse(malformed("a piece of the message is not a text"));
    chunks_.push_back(std::move(chunk).value());
  }
  return {};
}

Result<Chunks> CallPieces::finish() && {
  // A refused call answers its end with the reason it was refused.
  if (!failure_.empty()) return make_error(std::move(failure_));
  // An end whose call had no chunks is refused too.
  if (chunks_.empty()) return make_error(std::string(call_refusals::kNoPieces));
  return std::move(chunks_);
}

namespace {

// The numbers of a kind line after its word ("piece 3 0 0"): exactly as
// many as asked for, in decimal digits, one space apart.
bool read_numbers(std::string_view fields, std::initializer_list<std::uint64_t*> numbers) {
  bool first = true;
  for (std::uint64_t* number : numbers) {
    if (!first) {
      if (fields.empty() || fields[0] != ' ') return false;
      fields.remove_prefix(1);
    }
    first = false;
    // find gives npos on the last field, so min clamps the end to the field's length.
    const std::size_t end = std::min(fields.find(' '), fields.size());
    const std::string_view field = fields.substr(0, end);
    const auto [stop, ec] = std::from_chars(field.data(), field.data() + field.size(), *number);
    // An empty field (a double or leading space), a sign, a non-digit or a value beyond 64 bits
    // fails; "3 0 0 " fails because a space is left over.
    if (field.empty() || ec != std::errc() || stop != field.data() + field.size()) return false;
    fields.remove_prefix(end);
  }
  return fields.empty();
}

}  // namespace

Result<std::optional<Chunks>> CallAssembly::receive(JSCValue* post, const std::string& token) {
  // Built for each post, because the length function must live in the post's own script context.
  const PostText text(jsc_value_get_context(post));
  // Only the sender of the page shown knows its token; a post of an earlier
  // page, or of anything else, is refused.
  std::optional<std::string> head;
  // Only an array is read; its head must be a text of at most kMaxHeadChars code units, and
  // anything else leaves the line empty and is refused below.
  if (jsc_value_is_array(post)) head = text.short_text(post, 0, call_limits::kMaxHeadChars);
  const std::string_view line = head ? std::string_view(*head) : std::string_view();
  // The head must be the token followed by a newline: with token "abc", "abc\npiece 0 0 0" passes,
  // "abcd\n..." does not, and an empty token refuses every post.
  if (token.empty() || line.substr(0, token.size()) != token || line.substr(token.size(), 1) != "\n") {
    return make_error(std::string(call_refusals::kForeign));
  }
  const std::string_view kind = line.substr(token.size() + 1);
  const std::string_view word = kind.substr(0, kind.find(' '));
  // With no space after the word, numbers is empty and read_numbers fails, so a bare "end" is
  // refused as kNoPieces.
  const std::string_view numbers = kind.substr(std::min(word.size() + 1, kind.size()));
  std::uint64_t call = 0, sequence = 0, part = 0;
  if (word == "piece") {
    if (!read_numbers(numbers, {&call, &sequence, &part})) {
      return make_error(malformed("a piece without its call's numbers"));
    }
    auto taken = add_piece(text, post, call, sequence, part);
    if (!taken) return taken.error();
    // A piece that is taken gives no chunks; only an end gives chunks.
    return std::optional<Chunks>();
  }
  if (word == "end") {
    // An end whose number cannot be read is answered like an end without pieces.
    auto chunks = read_numbers(numbers, {&call}) ? finish(call) : make_error(std::string(call_refusals::kNoPieces));
    if (!chunks) return chunks.error();
    return std::optional<Chunks>(std::move(chunks).value());
  }
  return make_error(malformed("the kind of post on its first line is unknown"));
}

Result<void> CallAssembly::add_piece(const PostText& text, JSCValue* post, std::uint64_t call, std::uint64_t sequence,
                                     std::uint64_t part) {
  // Sequence 0 starts a call afresh, even if it has the same number as the unfinished call it
  // drops.
  if (sequence == 0) {
    drop();
    pieces_ = std::make_unique<CallPieces>(call);
  }
  // A piece of another call is refused and leaves the call in progress as it was.
  if (!pieces_ || pieces_->call() != call) return make_error(malformed("a piece of a call that was not begun"));
  return pieces_->add(text, post, sequence, part);
}

Result<Chunks> CallAssembly::finish(std::uint64_t call) {
  if (!pieces_ || pieces_->call() != call) return make_error(std::string(call_refusals::kNoPieces));
  // Moved out first, so the assembly holds nothing after any end, whether the call is read or
  // refused.
  std::unique_ptr<CallPieces> pieces = std::move(pieces_);
  return std::move(*pieces).finish();
}

void CallAssembly::drop() {
  if (pieces_) release_on_worker(std::move(pieces_));
}

namespace {

// The bytes of a list from its Base64 text: the standard alphabet, padded,
// and nothing else.
std::optional<RawBytes> bytes_of(std::string_view base64) {
  // Only the standard padded form is accepted: the length must be a multiple of four, at most two
  // trailing '=' are allowed, and an '=' anywhere else is refused by the loop below.
  if (base64.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < base64.size() && base64[base64.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i < base64.size() - padding; ++i) {
    const char c = base64[i];
    if (!(g_ascii_isalnum(c) || c == '+' || c == '/')) return std::nullopt;
  }
  // Three bytes per quartet is the most the text can give; the decoder's count trims the padding,
  // so "AA==" gives 1 byte.
  RawBytes bytes(base64.size() / 4 * 3);
  if (!bytes.empty()) {
    gint state = 0;
    guint save = 0;
    bytes.resize(g_base64_decode_step(base64.data(), base64.size(), bytes.data(), &state, &save));
  }
  return bytes;
}

}  // namespace

Result<InvokeMessage> read_call(Chunks chunks) {
  if (chunks.empty()) return make_error(std::string(call_refusals::kNoPieces));
  // add keeps chunks in part order with no gaps, so the last chunk's part gives the number of
  // parts.
  std::vector<std::string> parts(chunks.back().part + 1);
  std::vector<std::size_t> sizes(parts.size(), 0);
  for (const Chunk& c : chunks) sizes[c.part] += view_of(c.utf8.get()).size();
  // Sizes are summed first so that each part grows only once as its chunks are appended.
  for (std::size_t i = 0; i < parts.size(); ++i) parts[i].reserve(sizes[i]);
  for (Chunk& c : chunks) {
    const std::string_view text = view_of(c.utf8.get());
    // Joined UTF-8 that measures fewer UTF-16 units than the script reported means a character was
    // dropped in the copy; in a Base64 list any such character is already invalid.
    if (utf16_length(text) != c.length) {
      return make_error(malformed(c.part == 0 ? "the message text holds a lone surrogate"
                                              : "a list of bytes is not in Base64"));
    }
    parts[c.part].append(text);
    // Each chunk's bytes are released once appended, so only about one copy of the call is held
    // while parts are joined.
    c.utf8 = GRef<GBytes>();
  }
  std::vector<RawBytes> lists;
  lists.reserve(parts.size() - 1);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto bytes = bytes_of(parts[i]);
    if (!bytes) return make_error(malformed("a list of bytes is not in Base64"));
    lists.push_back(std::move(*bytes));
    // Each Base64 text is freed as soon as it is decoded.
    std::string().swap(parts[i]);
  }
  return read_invoke_message(parts[0], std::move(lists));
}

}  // namespace shell
