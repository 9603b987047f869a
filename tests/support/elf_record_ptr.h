// An executable record owned by a test: elf_record_free runs when it goes out of scope.
#pragma once

#include "exec/elf.h"

#include <memory>

struct elf_record_deleter {
    void operator()(elf_record* r) const { elf_record_free(r); }
};
using record_ptr = std::unique_ptr<elf_record, elf_record_deleter>;
