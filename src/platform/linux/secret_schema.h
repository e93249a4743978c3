// The schema of the program's items in the Secret Service.
#pragma once

#include <libsecret/secret.h>

namespace quillory::platform::freedesktop {

// Items are found by the attributes `service` and `account` only; the schema
// name is kept so that other programs that browse the keyring can tell what
// the item is.
const SecretSchema* credential_schema();

}  // namespace quillory::platform::freedesktop
