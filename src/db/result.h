// The bridge answers with the host's one result type.
#pragma once

#include "platform/result.h"

namespace quillory::db {

using platform::Result;
using platform::Status;

}  // namespace quillory::db
