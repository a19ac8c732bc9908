/* The rules of bench/cleanup.txt as a plain loop over PCRE2-JIT in 16-bit mode: the
 * baseline for what the engine's own matching costs. It reads a UTF-8 file, holds it
 * as UTF-16 with LF as the paragraph end, runs each rule once over the whole text
 * (compiled and JIT-compiled once, every match changed, the new text built once) and
 * writes UTF-8.
 *
 *   raw-pcre2-loop IN OUT
 */
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  PCRE2_UCHAR* p;
  size_t len, cap;
} Buf;

static void die(const char* what) {
  fprintf(stderr, "raw-pcre2-loop: %s\n", what);
  exit(1);
}

static void reserve(Buf* b, size_t extra) {
  if (b->len + extra <= b->cap) return;
  size_t cap = b->cap ? b->cap : 1024;
  while (cap < b->len + extra) cap *= 2;
  b->p = realloc(b->p, cap * sizeof(PCRE2_UCHAR));
  if (!b->p) die("out of memory");
  b->cap = cap;
}

static void append(Buf* b, const PCRE2_UCHAR* s, size_t n) {
  reserve(b, n);
  memcpy(b->p + b->len, s, n * sizeof(PCRE2_UCHAR));
  b->len += n;
}

/* UTF-8 to UTF-16; the generator and the list only ever give valid UTF-8. */
static void fromUtf8(const unsigned char* s, size_t n, Buf* out) {
  reserve(out, n);
  size_t i = 0;
  while (i < n) {
    uint32_t c = s[i];
    size_t k = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + k > n) die("truncated UTF-8");
    if (k == 2) c = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    if (k == 3) c = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    if (k == 4)
      c = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
          (s[i + 3] & 0x3F);
    i += k;
    if (c >= 0x10000) {
      reserve(out, 2);
      c -= 0x10000;
      out->p[out->len++] = (PCRE2_UCHAR)(0xD800 + (c >> 10));
      out->p[out->len++] = (PCRE2_UCHAR)(0xDC00 + (c & 0x3FF));
    } else {
      out->p[out->len++] = (PCRE2_UCHAR)c;
    }
  }
}

static void writeUtf8(FILE* f, const PCRE2_UCHAR* s, size_t n) {
  size_t cap = 1 << 16, len = 0;
  unsigned char* o = malloc(cap + 4);
  if (!o) die("out of memory");
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      o[len++] = (unsigned char)c;
    } else if (c < 0x800) {
      o[len++] = (unsigned char)(0xC0 | (c >> 6));
      o[len++] = (unsigned char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      o[len++] = (unsigned char)(0xE0 | (c >> 12));
      o[len++] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      o[len++] = (unsigned char)(0x80 | (c & 0x3F));
    } else {
      o[len++] = (unsigned char)(0xF0 | (c >> 18));
      o[len++] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
      o[len++] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      o[len++] = (unsigned char)(0x80 | (c & 0x3F));
    }
    if (len >= cap) {
      if (fwrite(o, 1, len, f) != len) die("cannot write the output");
      len = 0;
    }
  }
  if (len && fwrite(o, 1, len, f) != len) die("cannot write the output");
  free(o);
}

/* The list's rules with \n for its \r and the host's ~ and ^ codes spelt out. A text
 * line is its literal word, with \b..\b for wholeWord and caseless for caseSensitive
 * false. */
typedef struct {
  const char* find;
  const char* change; /* $0..$9 refer to groups */
  int caseless;
} Rule;

static const Rule kRules[] = {
    {"^[ \\t]+", "", 0},
    {"[ \\t]+$", "", 0},
    {"\\t", " ", 0},
    {" {2,}", " ", 0},
    {"\\n\\n+", "\n", 0},
    {"\\.\\.\\.", "\xE2\x80\xA6", 0},
    {"--", "\xE2\x80\x94", 0},
    {" ?\xE2\x80\x94 ?", "\xE2\x80\x94", 0},
    {" - ", " \xE2\x80\x93 ", 0},
    {"(\\d+)-(\\d+)", "$1\xE2\x80\x93$2", 0},
    {" +([.,;:!?]|\xE2\x80\xA6)", "$1", 0},
    {"([,!?])\\1+", "$1", 0},
    {",(\\p{L})", ", $1", 0},
    {"([.!?])(\\p{Lu})", "$1 $2", 0},
    {"\\( +", "(", 0},
    {" +\\)", ")", 0},
    {"\\b(\\w+) \\1\\b", "$1", 0},
    {"(?i)\\bok\\b", "OK", 0},
    {"\"(?=\\w)", "\xE2\x80\x9C", 0},
    {"\"", "\xE2\x80\x9D", 0},
    {"(\\w)'(\\w)", "$1\xE2\x80\x99$2", 0},
    {"(^| )'(\\w)", "$1\xE2\x80\x98$2", 0},
    {"'", "\xE2\x80\x99", 0},
    {"\\bteh\\b", "the", 1},
    {"\\badn\\b", "and", 1},
    {"\\bwich\\b", "which", 1},
    {"\\bthier\\b", "their", 1},
    {"becuase", "because", 1},
    {"\\buntill\\b", "until", 1},
    {"recieve", "receive", 1},
    {"seperate", "separate", 1},
    {"occured", "occurred", 0},
    {"definately", "definitely", 1},
    {"\\balot\\b", "a lot", 0},
};

/* One pass of one rule: every match of `code` in `in` changed, the result in `out`.
 * Returns 0 when nothing matched (and `out` is left untouched). */
static int pass(pcre2_code* code, pcre2_match_data* md, const Buf* tmpl, const Buf* in, Buf* out) {
  size_t start = 0, copied = 0;
  int any = 0;
  out->len = 0;
  for (;;) {
    int rc = pcre2_jit_match(code, in->p, in->len, start, 0, md, NULL);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) die("match failed");
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    if (!any) {
      reserve(out, in->len + in->len / 8);
      any = 1;
    }
    append(out, in->p + copied, ov[0] - copied);
    for (size_t i = 0; i < tmpl->len; ++i) {
      PCRE2_UCHAR c = tmpl->p[i];
      if (c == '$' && i + 1 < tmpl->len && tmpl->p[i + 1] >= '0' && tmpl->p[i + 1] <= '9') {
        int g = tmpl->p[++i] - '0';
        if (g < rc && ov[2 * g] != PCRE2_UNSET)
          append(out, in->p + ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
      } else {
        append(out, &c, 1);
      }
    }
    copied = ov[1];
    if (ov[1] == ov[0]) { /* an empty match moves on by one character */
      if (ov[1] >= in->len) break;
      start = ov[1] + ((in->p[ov[1]] & 0xFC00) == 0xD800 ? 2 : 1);
    } else {
      start = ov[1];
    }
  }
  if (!any) return 0;
  append(out, in->p + copied, in->len - copied);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) die("usage: raw-pcre2-loop IN OUT");
  FILE* f = fopen(argv[1], "rb");
  if (!f) die("cannot open the input");
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* bytes = malloc((size_t)size + 1);
  if (!bytes || fread(bytes, 1, (size_t)size, f) != (size_t)size) die("cannot read the input");
  fclose(f);

  Buf text = {0}, next = {0};
  fromUtf8(bytes, (size_t)size, &text);
  free(bytes);

  pcre2_match_data* md = pcre2_match_data_create(10, NULL);
  for (size_t r = 0; r < sizeof kRules / sizeof kRules[0]; ++r) {
    Buf pat = {0}, tmpl = {0};
    fromUtf8((const unsigned char*)kRules[r].find, strlen(kRules[r].find), &pat);
    fromUtf8((const unsigned char*)kRules[r].change, strlen(kRules[r].change), &tmpl);
    int err;
    PCRE2_SIZE off;
    uint32_t opts =
        PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE | (kRules[r].caseless ? PCRE2_CASELESS : 0);
    pcre2_code* code = pcre2_compile(pat.p, pat.len, opts, &err, &off, NULL);
    if (!code) die(kRules[r].find);
    if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) die("JIT is not available");
    if (pass(code, md, &tmpl, &text, &next)) {
      Buf t = text;
      text = next;
      next = t;
    }
    pcre2_code_free(code);
    free(pat.p);
    free(tmpl.p);
  }
  pcre2_match_data_free(md);
  free(next.p);

  FILE* o = fopen(argv[2], "wb");
  if (!o) die("cannot create the output");
  writeUtf8(o, text.p, text.len);
  if (fclose(o) != 0) die("cannot write the output");
  free(text.p);
  return 0;
}
