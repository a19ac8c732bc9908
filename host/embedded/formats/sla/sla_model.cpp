// A Scribus working copy's model in a file of its own: every field of the Document,
// each story's text as its UTF-16 units, a hash of all of it at the end.
#include "host/embedded/formats/sla/sla_model.h"

#include <concepts>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <type_traits>

#include <xxhash.h>

#include "host/files.h"

namespace host::embedded::sla {
namespace {

// The first line names the form, and the units' byte order: a model of another
// machine's order is not this form.
constexpr std::string_view kMagic = "swapwright Scribus model 1\n";
constexpr std::uint32_t kOrder = 0x01020304;

// XXH3 of what goes by, a piece at a time.
class Hash {
 public:
  Hash() : state_(XXH3_createState()) {
    if (!state_) throw std::bad_alloc();
    XXH3_64bits_reset(state_);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  ~Hash() { XXH3_freeState(state_); }
  void add(std::string_view bytes) { XXH3_64bits_update(state_, bytes.data(), bytes.size()); }
  std::uint64_t value() const { return XXH3_64bits_digest(state_); }

 private:
  XXH3_state_t* state_;
};

std::uint64_t hashOf(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

using host::pathText;

class Out {
 public:
  explicit Out(const std::filesystem::path& file) : out_(file, std::ios::binary | std::ios::trunc) {
    if (!out_) throw Error(ErrorCode::File, "cannot write " + pathText(file));
  }
  template <class T>
  void num(T v) {
    static_assert(std::is_arithmetic_v<T>);
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    raw(std::string_view(b, sizeof(T)));
  }
  void num(bool v) { num(std::uint8_t(v)); }
  void text(std::string_view s) {
    num(std::uint64_t(s.size()));
    raw(s);
  }
  void units(std::u16string_view s) {
    num(std::uint64_t(s.size()));
    flush();
    std::string_view bytes(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t));
    hash_.add(bytes);
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void raw(std::string_view s) {
    buffer_ += s;
    if (buffer_.size() >= (1u << 20)) flush();
  }
  void finish(const std::filesystem::path& file) {
    flush();
    const std::uint64_t h = hash_.value();
    out_.write(reinterpret_cast<const char*>(&h), sizeof h);
    out_.close();
    if (!out_) throw Error(ErrorCode::File, "cannot write " + pathText(file));
  }

 private:
  void flush() {
    hash_.add(buffer_);
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }
  std::ofstream out_;
  std::string buffer_;
  Hash hash_;
};

// Reading stops at the first fault (the end of the file, a count past what is left).
class In {
 public:
  explicit In(const std::filesystem::path& file) : in_(file, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      left_ = static_cast<std::uint64_t>(in_.tellg());
      in_.seekg(0);
    }
    ok = bool(in_);
  }
  template <class T>
  T num() {
    static_assert(std::is_arithmetic_v<T>);
    T v{};
    char b[sizeof(T)];
    if (read(b, sizeof(T))) std::memcpy(&v, b, sizeof(T));
    return v;
  }
  bool flag() { return num<std::uint8_t>() != 0; }
  std::uint64_t count(std::uint64_t each) {
    auto n = num<std::uint64_t>();
    if (each && n > left_ / each) ok = false;
    return ok ? n : 0;
  }
  std::string text() {
    std::string s(count(1), '\0');
    read(s.data(), s.size());
    return s;
  }
  std::u16string units() {
    std::u16string s(count(sizeof(char16_t)), u'\0');
    read(reinterpret_cast<char*>(s.data()), s.size() * sizeof(char16_t));
    return s;
  }
  bool read(char* to, std::size_t n) {
    if (!ok || n > left_) return ok = false;
    in_.read(to, static_cast<std::streamsize>(n));
    if (!in_) return ok = false;
    left_ -= n;
    if (hashing) hash_.add(std::string_view(to, n));
    return true;
  }
  // The hash at the end must be of all that came before it, and nothing after it.
  bool finish() {
    hashing = false;
    const std::uint64_t want = hash_.value();
    std::uint64_t got = 0;
    return read(reinterpret_cast<char*>(&got), sizeof got) && left_ == 0 && got == want;
  }
  bool ok = false;
  bool hashing = true;

 private:
  std::ifstream in_;
  std::uint64_t left_ = 0;
  Hash hash_;
};

void put(Out& o, const Attributes& a) {
  o.num(std::uint64_t(a.list.size()));
  for (const auto& [n, v] : a.list) {
    o.text(n);
    o.text(v);
  }
}
void get(In& in, Attributes& a) {
  a.list.resize(in.count(16));
  for (auto& [n, v] : a.list) {
    n = in.text();
    v = in.text();
  }
}
void put(Out& o, const Layer& l) {
  o.num(l.number);
  o.text(l.name);
  o.num(l.visible);
  o.num(l.locked);
  o.num(l.printable);
}
void get(In& in, Layer& l) {
  l.number = in.num<int>();
  l.name = in.text();
  l.visible = in.flag();
  l.locked = in.flag();
  l.printable = in.flag();
}
void put(Out& o, const Frame& f) {
  o.text(f.name);
  o.num(f.itemId);
  o.num(f.page);
  o.text(f.masterPage);
  o.num(f.layer);
  o.num(f.locked);
  o.num(f.x);
  o.num(f.y);
  o.num(std::uint64_t(f.index));
  o.num(f.type);
}
void get(In& in, Frame& f) {
  f.name = in.text();
  f.itemId = in.num<std::int64_t>();
  f.page = in.num<int>();
  f.masterPage = in.text();
  f.layer = in.num<int>();
  f.locked = in.flag();
  f.x = in.num<double>();
  f.y = in.num<double>();
  f.index = in.num<std::uint64_t>();
  f.type = in.num<int>();
}
void put(Out& o, const Item& i) {
  o.text(i.name);
  o.num(i.page);
  o.num(i.type);
}
void get(In& in, Item& i) {
  i.name = in.text();
  i.page = in.num<int>();
  i.type = in.num<int>();
}
// Offsets and indexes, 64 bits wide whatever the build's size_t.
template <std::integral T>
void put(Out& o, T v) {
  o.num(std::uint64_t(v));
}
template <std::integral T>
void get(In& in, T& v) {
  v = static_cast<T>(in.num<std::uint64_t>());
}
void put(Out& o, const std::string& s) { o.text(s); }
void get(In& in, std::string& s) { s = in.text(); }

template <class T>
void putList(Out& o, const std::vector<T>& list) {
  o.num(std::uint64_t(list.size()));
  for (const T& x : list) put(o, x);
}
template <class T>
void getList(In& in, std::vector<T>& list) {
  list.resize(in.count(1));
  for (T& x : list)
    if (in.ok) get(in, x);
}

// A story but its text, which goes apart (the host holds it).
void put(Out& o, const Story& s) {
  o.num(static_cast<int>(s.kind));
  putList(o, s.frames);
  o.num(s.layer);
  o.num(s.hidden);
  o.num(s.lockedLayer);
  o.num(s.lockedFrame);
  putList(o, s.notes);
  o.text(s.label);
  o.num(s.pathText);
  o.num(s.row);
  o.num(s.column);
  o.num(std::uint64_t(s.runs.size()));
  for (const Story::Run& r : s.runs) {
    put(o, r.start);
    o.num(r.attributes);
  }
  putList(o, s.paragraphEnds);
  putList(o, s.paragraphStyles);
  putList(o, s.flags);
  o.num(std::uint64_t(s.marks.size()));
  for (const Story::Mark& m : s.marks) {
    put(o, m.at);
    o.num(m.label);
  }
  o.text(s.startTag);
  o.text(s.defaultStyle);
  put(o, s.byteBegin);
  put(o, s.byteEnd);
  o.text(s.indent);
  o.num(s.inFrame);
  o.num(s.quote);
  o.text(s.newline);
  o.text(s.refusal);
  o.num(s.changed_);
}
void get(In& in, Story& s) {
  s.kind = static_cast<StoryKind>(in.num<int>());
  getList(in, s.frames);
  s.layer = in.num<int>();
  s.hidden = in.flag();
  s.lockedLayer = in.flag();
  s.lockedFrame = in.flag();
  getList(in, s.notes);
  s.label = in.text();
  s.pathText = in.flag();
  s.row = in.num<int>();
  s.column = in.num<int>();
  s.runs.resize(in.count(12));
  for (Story::Run& r : s.runs) {
    get(in, r.start);
    r.attributes = in.num<std::uint32_t>();
  }
  getList(in, s.paragraphEnds);
  getList(in, s.paragraphStyles);
  getList(in, s.flags);
  s.marks.resize(in.count(12));
  for (Story::Mark& m : s.marks) {
    get(in, m.at);
    m.label = in.num<std::uint32_t>();
  }
  s.startTag = in.text();
  s.defaultStyle = in.text();
  get(in, s.byteBegin);
  get(in, s.byteEnd);
  s.indent = in.text();
  s.inFrame = in.flag();
  s.quote = in.num<char>();
  s.newline = in.text();
  s.refusal = in.text();
  s.changed_ = in.flag();
}

}  // namespace

void writeModel(const std::filesystem::path& file, std::string_view bytes, const Limits& limits,
                const Document& d, const std::vector<std::u16string_view>& texts) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    Out o(tmp);
    o.raw(kMagic);
    o.num(kOrder);
    o.num(std::uint64_t(bytes.size()));
    o.num(hashOf(bytes));
    o.num(limits.inflatedBytes);
    o.num(limits.footnoteBytes);
    o.text(d.version);
    o.num(d.gzip);
    put(o, d.gzipEnd);
    put(o, d.inflatedSize);
    putList(o, d.layers);
    putList(o, d.stories);
    putList(o, d.notes);
    putList(o, d.frames);
    putList(o, d.items);
    putList(o, d.attributes);
    putList(o, d.characterStyles);
    putList(o, d.paragraphStyles);
    putList(o, d.colours);
    o.num(std::uint64_t(texts.size()));
    for (std::u16string_view t : texts) o.units(t);
    o.finish(tmp);
  }
  std::filesystem::rename(tmp, file);
}

bool readModel(const std::filesystem::path& file, std::string_view bytes, const Limits& limits,
               Document& d, std::vector<std::u16string>& texts,
               const std::function<void()>& hashed) {
  In in(file);
  std::string magic(kMagic.size(), '\0');
  if (!in.read(magic.data(), magic.size()) || magic != kMagic) return false;
  if (in.num<std::uint32_t>() != kOrder || in.num<std::uint64_t>() != bytes.size() ||
      in.num<std::uint64_t>() != hashOf(bytes))
    return false;
  if (hashed) hashed();
  if (in.num<std::uint64_t>() != limits.inflatedBytes ||
      in.num<std::uint64_t>() != limits.footnoteBytes || !in.ok)
    return false;
  d.version = in.text();
  d.gzip = in.flag();
  get(in, d.gzipEnd);
  get(in, d.inflatedSize);
  getList(in, d.layers);
  getList(in, d.stories);
  getList(in, d.notes);
  getList(in, d.frames);
  getList(in, d.items);
  getList(in, d.attributes);
  getList(in, d.characterStyles);
  getList(in, d.paragraphStyles);
  getList(in, d.colours);
  texts.resize(in.count(8));
  for (std::u16string& t : texts)
    if (in.ok) t = in.units();
  return in.ok && texts.size() == d.stories.size() + d.notes.size() && in.finish();
}

}  // namespace host::embedded::sla
