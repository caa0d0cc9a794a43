#include "report_generator/formatting/amount_in_words.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/codepage.h"

namespace {

// The word tables, written here in UTF-8 and turned into code page 1251 on
// first use. Every word ends with one space. The Ukrainian texts keep the
// Latin letters i, c (and in the month names o, p) of the original tables in
// place of their Cyrillic look-alikes; the comments mark them.

namespace ru {
// Words for 0-19 (1 and 2 masculine), then 20-90, then 100-900.
const char* const kUnits[20] = {
    "",
    "один ",
    "два ",
    "три ",
    "четыре ",
    "пять ",
    "шесть ",
    "семь ",
    "восемь ",
    "девять ",
    "десять ",
    "одиннадцать ",
    "двенадцать ",
    "тринадцать ",
    "четырнадцать ",
    "пятнадцать ",
    "шестнадцать ",
    "семнадцать ",
    "восемнадцать ",
    "девятнадцать ",
};
const char* const kFeminine[3] = {"", "одна ", "две "};
const char* const kTens[10] = {
    "", "",
    "двадцать ",
    "тридцать ",
    "сорок ",
    "пятьдесят ",
    "шестьдесят ",
    "семьдесят ",
    "восемьдесят ",
    "девяносто ",
};
const char* const kHundreds[10] = {
    "",
    "сто ",
    "двести ",
    "триста ",
    "четыреста ",
    "пятьсот ",
    "шестьсот ",
    "семьсот ",
    "восемьсот ",
    "девятьсот ",
};
// Forms 1 / 2 / 5 of the scale and currency words, trillions first.
const char* const kGroups[5][3] = {
    {"триллион ", "триллиона ", "триллионов "},
    {"миллиард ", "миллиарда ", "миллиардов "},
    {"миллион ", "миллиона ", "миллионов "},
    {"тысяча ", "тысячи ", "тысяч "},
    {"рубль ", "рубля ", "рублей "},
};
const char* const kMinus = "минус ";
const char* const kZero = "ноль рублей ";
const char* const kThousandsOnly = "рублей ";
const char* const kKopeck = " коп";
const char* const kKopeckEndings[3] = {"ейка", "ейки", "еек"};
}  // namespace ru

namespace ua {
// Words for 0-19 (1 and 2 masculine), then 20-90, then 100-900.
const char* const kUnits[20] = {
    "",
    "один ",
    "два ",
    "три ",
    "чотири ",
    "п'ять ",
    "шicть ",  // Latin c i
    "ciм ",  // Latin c i
    "вiсiм ",  // Latin i
    "дев'ять ",
    "десять ",
    "одинадцять ",
    "дванадцять ",
    "тринадцять ",
    "чотирнадцять ",
    "п'ятнадцять ",
    "шicтнадцять ",  // Latin c i
    "ciмнадцять ",  // Latin c i
    "вiсiмнадцять ",  // Latin i
    "дев'ятнадцять ",
};
const char* const kFeminine[3] = {"", "одна ", "двi "};  // Latin i
const char* const kTens[10] = {
    "", "",
    "двадцять ",
    "тридцять ",
    "сорок ",
    "п'ятдесят ",
    "шiстдесят ",  // Latin i
    "сiмдесят ",  // Latin i
    "вiсiмдесят ",  // Latin i
    "дев'яносто ",
};
const char* const kHundreds[10] = {
    "",
    "сто ",
    "двicтi ",  // Latin c i
    "триста ",
    "чотириста ",
    "п'ятсот ",
    "шiстсот ",  // Latin i
    "сiмсот ",  // Latin i
    "вiсiмсот ",  // Latin i
    "дев'ятсот ",
};
// Forms 1 / 2 / 5 of the scale and currency words, trillions first.
const char* const kGroups[5][3] = {
    {"трiльйон ", "трiльйони ", "трiльйонiв "},  // Latin i
    {"мiльярд ", "мiльярди ", "мiльярдiв "},  // Latin i
    {"мiльйон ", "мiльйони ", "мiльйонiв "},  // Latin i
    {"тисяча ", "тисячi ", "тисяч "},  // Latin i
    {"гривня ", "гривнi ", "гривень "},  // Latin i
};
const char* const kMinus = "минус ";
const char* const kZero = "ноль грiвень ";  // Latin i
const char* const kThousandsOnly = "грiвень ";  // Latin i
const char* const kKopeck = " коп";
const char* const kKopeckEndings[3] = {"iйка", "iйки", "iйок"};  // Latin i
// Form 5 of the currency word when the last two digits are 5 to 19.
const char* const kCurrencyTeens = "гривней ";
}  // namespace ua

// One language's tables in code page 1251.
struct Language {
  std::string units[20];
  std::string feminine[3];
  std::string tens[10];
  std::string hundreds[10];
  std::string groups[5][3];
  std::string minus, zero, thousands_only, kopeck, kopeck_endings[3];
  std::string currency_teens;  // empty: the table's form 5
  bool feminine_currency = false;
};

std::string Cp(const char* utf8) { return platform::Utf8ToCp1251(utf8); }

template <typename Tables>
Language Build(const Tables& t, bool feminine_currency) {
  Language l;
  for (int i = 0; i < 20; ++i) l.units[i] = Cp(t.units[i]);
  for (int i = 0; i < 3; ++i) l.feminine[i] = Cp(t.feminine[i]);
  for (int i = 0; i < 10; ++i) l.tens[i] = Cp(t.tens[i]);
  for (int i = 0; i < 10; ++i) l.hundreds[i] = Cp(t.hundreds[i]);
  for (int g = 0; g < 5; ++g)
    for (int f = 0; f < 3; ++f) l.groups[g][f] = Cp(t.groups[g][f]);
  l.minus = Cp(t.minus);
  l.zero = Cp(t.zero);
  l.thousands_only = Cp(t.thousands_only);
  l.kopeck = Cp(t.kopeck);
  for (int f = 0; f < 3; ++f) l.kopeck_endings[f] = Cp(t.kopeck_endings[f]);
  l.feminine_currency = feminine_currency;
  return l;
}

struct TableRefs {
  const char* const* units;
  const char* const* feminine;
  const char* const* tens;
  const char* const* hundreds;
  const char* const (*groups)[3];
  const char* minus;
  const char* zero;
  const char* thousands_only;
  const char* kopeck;
  const char* const* kopeck_endings;
};

const Language& Russian() {
  static const Language language = Build(
      TableRefs{ru::kUnits, ru::kFeminine, ru::kTens, ru::kHundreds,
                ru::kGroups, ru::kMinus, ru::kZero, ru::kThousandsOnly,
                ru::kKopeck, ru::kKopeckEndings},
      false);
  return language;
}

const Language& Ukrainian() {
  static const Language language = [] {
    Language l = Build(
        TableRefs{ua::kUnits, ua::kFeminine, ua::kTens, ua::kHundreds,
                  ua::kGroups, ua::kMinus, ua::kZero, ua::kThousandsOnly,
                  ua::kKopeck, ua::kKopeckEndings},
        true);
    l.currency_teens = Cp(ua::kCurrencyTeens);
    return l;
  }();
  return language;
}

enum { kForm1 = 0, kForm2 = 1, kForm5 = 2 };
enum { kThousandsGroup = 3, kCurrencyGroup = 4 };

// The amount as "%20.2f": integer part right-aligned up to position 16,
// the point at 17, kopecks at 18 and 19.
constexpr int kAmountWidth = 20;
// Start of each three-digit group in that text, trillions first.
constexpr int kGroupStart[5] = {2, 5, 8, 11, 14};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int DigitValue(char c) { return IsDigit(c) ? c - '0' : 0; }

std::string AmountInWords(const Language& l, double amount) {
  if (!std::isfinite(amount)) return std::string();
  char t[64];
  int length = std::snprintf(t, sizeof t, "%20.2f", std::fabs(amount));
  // Beyond the trillions (more than 15 integer digits) the groups no longer
  // sit at their fixed places.
  if (length != kAmountWidth || t[0] != ' ' || t[1] != ' ') return std::string();

  std::string text;
  // An amount that rounds to zero kopecks is no negative amount.
  if (amount < 0 && std::strspn(t, " 0.") != static_cast<size_t>(length))
    text = l.minus;

  for (int g = 0; g < 5; ++g) {
    const char h = t[kGroupStart[g]];
    const char d = t[kGroupStart[g] + 1];
    const char u = t[kGroupStart[g] + 2];
    const std::string group(t + kGroupStart[g], 3);
    if (group == "   " || group == "000" || group == "  0") continue;
    const bool feminine =
        g == kThousandsGroup || (g == kCurrencyGroup && l.feminine_currency);
    const int n = DigitValue(d) * 10 + DigitValue(u);
    if (h >= '1' && h <= '9') text += l.hundreds[h - '0'];
    if (d >= '2' && d <= '9') {
      text += l.tens[d - '0'];
      const int unit = DigitValue(u);
      text += (feminine && unit <= 2) ? l.feminine[unit] : l.units[unit];
    } else {
      text += (feminine && n <= 2) ? l.feminine[n] : l.units[n];
    }
    const bool teens = n >= 5 && n <= 19;
    int form = kForm5;
    if (!teens && u == '1') form = kForm1;
    else if (!teens && u >= '2' && u <= '4') form = kForm2;
    if (g == kCurrencyGroup && teens && !l.currency_teens.empty())
      text += l.currency_teens;
    else
      text += l.groups[g][form];
  }
  if (t[15] == ' ' && t[16] == '0') text += l.zero;
  if (t[14] == '0' && t[15] == '0' && t[16] == '0') text += l.thousands_only;

  text.append(t + 18, 2);
  text += l.kopeck;
  int form = kForm5;
  if (t[18] != '1' && t[19] == '1') form = kForm1;
  else if (t[18] != '1' && t[19] >= '2' && t[19] <= '4') form = kForm2;
  text += l.kopeck_endings[form];
  return text;
}

int CopyOut(const std::string& text, char* out, std::size_t out_size) {
  if (!out || out_size == 0) return static_cast<int>(text.size());
  const std::size_t n = text.size() < out_size ? text.size() : out_size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

int AmountInWordsRu(double amount, char* out, std::size_t out_size) {
  return CopyOut(AmountInWords(Russian(), amount), out, out_size);
}

int AmountInWordsUa(double amount, char* out, std::size_t out_size) {
  return CopyOut(AmountInWords(Ukrainian(), amount), out, out_size);
}
