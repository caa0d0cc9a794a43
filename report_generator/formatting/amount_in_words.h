// Money amounts in words for invoices and receipts: roubles and kopecks in
// Russian, hryvnias and kopecks in Ukrainian, as code page 1251 text, e.g.
// "одна тысяча двести тридцать четыре рубля 56 копеек".
#pragma once

#include <cstddef>

// No text of an amount that can be written reaches this length.
constexpr std::size_t kAmountInWordsSize = 300;

// Write the amount in words into `out` (zero-terminated, at most
// out_size - 1 bytes) and return the text's length. Amounts whose integer
// part has more than 15 digits, NaN and infinities cannot be written: they
// give empty text and 0.
int AmountInWordsRu(double amount, char* out, std::size_t out_size);
int AmountInWordsUa(double amount, char* out, std::size_t out_size);
