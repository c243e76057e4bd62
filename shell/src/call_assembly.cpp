#include "call_assembly.hpp"

#include <algorithm>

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

std::string_view BytesRef::view() const { return view_of(p_); }

PostText::PostText(JSCContext* context)
    : length_(GRef<JSCValue>::adopt(jsc_context_evaluate(context, "(function (s) { return s.length; })", -1))),
      slice_(GRef<JSCValue>::adopt(jsc_context_evaluate(context, "(function (s, a, b) { return s.slice(a, b); })", -1))) {}

double PostText::length_of(JSCValue* value) const {
  GRef<JSCValue> n = GRef<JSCValue>::adopt(jsc_value_function_call(length_.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  return n && jsc_value_is_number(n.get()) ? jsc_value_to_double(n.get()) : -1;
}

GRef<JSCValue> PostText::slice(JSCValue* text, double from, double to) const {
  GRef<JSCValue> piece = GRef<JSCValue>::adopt(jsc_value_function_call(
      slice_.get(), JSC_TYPE_VALUE, text, G_TYPE_DOUBLE, from, G_TYPE_DOUBLE, to, G_TYPE_NONE));
  return piece && jsc_value_is_string(piece.get()) ? piece : GRef<JSCValue>();
}

bool PostText::starts_with_line(JSCValue* text, const std::string& line) const {
  const std::string expected = line + "\n";
  GRef<JSCValue> head = slice(text, 0, static_cast<double>(expected.size()));
  if (!head) return false;
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(head.get());
  return view_of(bytes) == expected;
}

std::string PostText::line_at(JSCValue* text, double from) const {
  GRef<JSCValue> head = slice(text, from, from + 64);
  if (!head) return {};
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(head.get());
  const std::string_view line = view_of(bytes);
  return std::string(line.substr(0, line.find('\n')));
}

Result<Chunk> PostText::copy(JSCValue* post, guint index, std::size_t part) const {
  GRef<JSCValue> text = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(post, index));
  if (!text || !jsc_value_is_string(text.get())) return make_error("not a text");
  const double length = length_of(text.get());
  if (!(length >= 0)) return make_error("not a text");
  return Chunk{part, static_cast<std::size_t>(length), BytesRef::adopt(jsc_value_to_string_as_bytes(text.get()))};
}

Result<Chunks> take_whole_call(const PostText& text, JSCValue* post) {
  const double parts = text.length_of(post);
  if (!(parts >= 1 && parts - 1 <= call_limits::kMaxByteLists)) {
    return make_error(std::string(call_refusals::kTooManyLists));
  }
  // The lengths first: a post over the limit is refused before any copy.
  double size = 0;
  for (guint i = 0; i < static_cast<guint>(parts); ++i) {
    GRef<JSCValue> part = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(post, i));
    const double length = part && jsc_value_is_string(part.get()) ? text.length_of(part.get()) : -1;
    if (!(length >= 0)) return make_error(malformed("part " + std::to_string(i) + " of the message is not a text"));
    size += length;
    if (size > static_cast<double>(call_limits::kPieceChars)) return make_error(std::string(call_refusals::kNotInPieces));
  }
  Chunks chunks;
  chunks.reserve(static_cast<std::size_t>(parts));
  for (guint i = 0; i < static_cast<guint>(parts); ++i) {
    auto chunk = text.copy(post, i, i);
    if (!chunk) return make_error(malformed("part " + std::to_string(i) + " of the message is not a text"));
    chunks.push_back(std::move(chunk).value());
  }
  return chunks;
}

void CallPieces::refuse(std::string why) {
  failure_ = std::move(why);
  release_on_worker(std::move(chunks_));  // let go of what the page sent
  chunks_.clear();
}

void CallPieces::add(const PostText& text, JSCValue* post, std::uint64_t sequence, std::uint64_t part) {
  if (!failure_.empty()) return;
  if (sequence != next_++) {
    return refuse(malformed("piece " + std::to_string(sequence) + " of the call came out of order"));
  }
  const std::size_t last = chunks_.empty() ? 0 : chunks_.back().part;
  if (chunks_.empty() ? part != 0 : part != last && part != last + 1) {
    return refuse(malformed("a piece of part " + std::to_string(part) + " came out of order"));
  }
  if (part > call_limits::kMaxByteLists) return refuse(std::string(call_refusals::kTooManyLists));
  if (chunks_.size() >= call_limits::kMaxPieces) return refuse(std::string(call_refusals::kTooManyPieces));
  GRef<JSCValue> piece = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(post, 1));
  const double length = piece && jsc_value_is_string(piece.get()) ? text.length_of(piece.get()) : -1;
  if (!(length >= 0)) return refuse(malformed("a piece of the message is not a text"));
  if (length > static_cast<double>(call_limits::kPieceChars)) return refuse(std::string(call_refusals::kTooLong));
  size_ += static_cast<std::size_t>(length);
  if (size_ > call_limits::kMaxChars) return refuse(std::string(call_refusals::kTooLong));
  auto chunk = text.copy(post, 1, static_cast<std::size_t>(part));
  if (!chunk) return refuse(malformed("a piece of the message is not a text"));
  chunks_.push_back(std::move(chunk).value());
}

Result<Chunks> CallPieces::finish() && {
  if (!failure_.empty()) return make_error(std::move(failure_));
  if (chunks_.empty()) return make_error(std::string(call_refusals::kNoPieces));
  return std::move(chunks_);
}

void LongCall::add_piece(const PostText& text, JSCValue* post, std::uint64_t call, std::uint64_t sequence,
                         std::uint64_t part) {
  if (sequence == 0) {
    drop();
    pieces_ = std::make_unique<CallPieces>(call);
  }
  if (pieces_ && pieces_->call() == call) pieces_->add(text, post, sequence, part);
}

Result<Chunks> LongCall::finish(std::uint64_t call) {
  if (!pieces_ || pieces_->call() != call) return make_error(std::string(call_refusals::kNoPieces));
  std::unique_ptr<CallPieces> pieces = std::move(pieces_);
  return std::move(*pieces).finish();
}

void LongCall::drop() {
  if (pieces_) release_on_worker(std::move(pieces_));
}

Result<InvokeMessage> read_call(Chunks chunks, std::size_t skip) {
  if (chunks.empty()) return make_error(std::string(call_refusals::kNoPieces));
  std::vector<std::string> parts(chunks.back().part + 1);
  std::vector<std::size_t> sizes(parts.size(), 0);
  for (const Chunk& c : chunks) sizes[c.part] += c.utf8.view().size();
  for (std::size_t i = 0; i < parts.size(); ++i) parts[i].reserve(sizes[i]);
  for (Chunk& c : chunks) {
    const std::string_view text = c.utf8.view();
    if (utf16_length(text) != c.length) {
      return make_error(malformed(c.part == 0 ? "the message text holds a lone surrogate"
                                              : "a list of bytes holds a lone surrogate"));
    }
    parts[c.part].append(text);
    c.utf8 = BytesRef();
  }
  const std::string_view text = parts[0];
  const std::vector<std::string_view> lists(parts.begin() + 1, parts.end());
  return read_invoke_message(text.substr(std::min(skip, text.size())), lists);
}

}  // namespace shell
