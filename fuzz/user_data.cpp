// Fuzz target for the user-data reader (extension sub-chunk 0x11F): the input
// is the sub-chunk's payload. The reader always consumes the payload and
// returns the stream; what it read is copied and both lists are freed with
// every block returned.
#include "engine/core/user_data.h"

#include "plugin_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pluginfuzz;
  static const bool ready = InitEngine();
  Check(ready);
  if (size > 0x7FFFFFFF) return 0;
  const std::int64_t before = liveBlocks;
  ZpUserDataList list, copy;
  UserDataObjectConstruct(&list, 0, sizeof list);
  UserDataObjectConstruct(&copy, 0, sizeof copy);
  ReadPayload(&UserDataObjectStreamRead, &list, sizeof list, data, size);
  Check(list.numArrays >= 0);
  Check((list.numArrays == 0) == (list.arrays == nullptr));
  for (std::int32_t i = 0; i < list.numArrays; ++i) {
    const ZpUserDataArray& a = list.arrays[i];
    Check(ZpUserDataGetFormatSize(a.format) == 4);
    if (a.name != nullptr) Check(std::strlen(a.name) < size);
    if (a.format == zpSTRINGUSERDATA && a.data != nullptr)
      for (std::int32_t j = 0; j < a.numElements; ++j)
        if (char* s = static_cast<char**>(a.data)[j]) Check(std::strlen(s) < size);
  }
  UserDataObjectCopy(&copy, &list, 0, sizeof list);
  Check(copy.numArrays == list.numArrays);
  UserDataObjectDestruct(&list, 0, sizeof list);
  UserDataObjectDestruct(&copy, 0, sizeof copy);
  Check(liveBlocks == before);
  return 0;
}
