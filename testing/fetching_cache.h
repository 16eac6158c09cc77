// A page cache whose fetch a test calls by itself, to see the bytes a page is served as,
// the pauses and attempts it costs and what gets stored, apart from the readers.
#pragma once

#include <string>

#include "access/data_holder.h"

namespace krugovid::testing {

class FetchingCache : public DataHolder {
 public:
  using DataHolder::DataHolder;

  /// The page's bytes as the cache serves them; fails as DataHolder's reads fail.
  std::string get_page(const std::string& id, const std::string& cache_name, int pause) {
    std::string storage;
    return std::string(*fetch(id, cache_name, pause, storage, false));
  }
};

}  // namespace krugovid::testing
