#pragma once
// The whole text-reading library: tokenizer, comparisons and number readers.
#include "foundation/parse/number_reader.h"
#include "foundation/parse/string_compare.h"
#include "foundation/parse/tokenizer.h"
