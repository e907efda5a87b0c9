# cmake -DKEY_FILE=publisher.pub -DOUTPUT=PublisherKey.cpp -P PublisherKeySource.cmake
#
# Writes the definition of BuiltInPublisherKeyText() from a public key file: one line holding the
# base64 of the 32-byte Ed25519 key (44 characters, the last one '='). The output is rewritten
# only when its text changes, so the launcher is not relinked for nothing.
file(READ ${KEY_FILE} key_text)
string(REGEX REPLACE "\n$" "" key_text "${key_text}")
string(LENGTH "${key_text}" key_length)
# The 43rd character carries the last four bits of the key, and two unused bits that must be 0.
if(NOT key_length EQUAL 44 OR NOT key_text MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    message(FATAL_ERROR "${KEY_FILE} is not a publisher.pub: one line with the base64 of a "
                        "32-byte Ed25519 public key (44 characters, ending in '=')")
endif()
set(source "#include \"lifecycle/PublisherKey.h\"\n")
string(APPEND source "const char* BuiltInPublisherKeyText() { return \"${key_text}\"; }\n")
set(old_source "")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old_source)
endif()
if(NOT old_source STREQUAL source)
    file(WRITE ${OUTPUT} "${source}")
endif()
