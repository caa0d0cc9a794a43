#include "report_generator/formatting/amount_in_words.h"

int AmountInWordsRu(double, char* out, std::size_t out_size) {
  if (out_size) out[0] = 0;
  return 0;
}
int AmountInWordsUa(double, char* out, std::size_t out_size) {
  if (out_size) out[0] = 0;
  return 0;
}
