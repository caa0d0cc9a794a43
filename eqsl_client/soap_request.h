// The HTTP/1.1 request text of one SOAP call: request line, headers and the
// envelope of the operation of a request kind, built in fixed areas.
#pragma once

#include <cstddef>

#include "eqsl_client/service_settings.h"

namespace ambrel {

// The values of one request, as stored: band normalised, time cut to HHMM,
// an empty program identifier replaced. Only the kind's fields are read.
struct RequestFields {
  const char* user = "";
  const char* password = "";
  const char* call_from = "";
  const char* call_to = "";  // also the call sign of a route query
  const char* date = "";
  const char* time = "";
  const char* band = "";
  const char* mode = "";
  const char* rst = "";
  const char* comment = "";
  const char* program = "";
};

enum class BuildResult {
  kBuilt,
  kUnknownKind,  // a kind outside 0 to 3
  kTooLong,      // the body or the whole text does not fit its 2048-byte area
};

// Builds the text into `text` (kRequestArea bytes, NUL-terminated) and its
// length into `size`. `connect_host` decides the request target: the service
// path when it contains the service domain, the absolute URL otherwise.
BuildResult BuildRequest(int kind, const RequestFields& fields, const char* connect_host,
                         const ServiceSettings& settings, char* text, std::size_t* size);

// The copy shown to the host: the password element's content replaced by
// one asterisk per byte, so the text keeps its length.
void MaskPassword(char* text);

}  // namespace ambrel
