# The publisher's public key, built into the launcher as the text of BuiltInPublisherKeyText().
#
# BREVANTO_PUBLISHER_KEY names the publisher's publisher.pub. Without it the launcher trusts the
# demo pair that the build makes in ${BREVANTO_DEMO_KEY_DIR} with `brevanto-sign keygen`, which
# keeps a pair that is already there, so a rebuild keeps the key that signed the demo's records.
# The demo pair is made either way: the demo catalogue and the tests sign with it. No private
# key is ever read here; the private half stays with whoever signs.
if(BREVANTO_PUBLISHER_KEY)
    get_filename_component(BREVANTO_PUBLISHER_KEY_FILE ${BREVANTO_PUBLISHER_KEY} ABSOLUTE)
    if(NOT EXISTS ${BREVANTO_PUBLISHER_KEY_FILE})
        message(FATAL_ERROR "BREVANTO_PUBLISHER_KEY: no file ${BREVANTO_PUBLISHER_KEY_FILE}")
    endif()
else()
    set(BREVANTO_PUBLISHER_KEY_FILE ${BREVANTO_DEMO_KEY_DIR}/publisher.pub)
endif()

# Run only when a file of the pair is missing: brevanto-sign is a target-level dependency, so a
# new build of it does not make a new pair.
add_custom_command(
    OUTPUT ${BREVANTO_DEMO_KEY_DIR}/publisher.pub ${BREVANTO_DEMO_KEY_DIR}/publisher.key
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:brevanto-sign> keygen ${BREVANTO_DEMO_KEY_DIR}
    COMMENT "Making the demo publisher key pair in ${BREVANTO_DEMO_KEY_DIR}"
    VERBATIM)
add_custom_target(brevanto-demo-key
    DEPENDS ${BREVANTO_DEMO_KEY_DIR}/publisher.pub ${BREVANTO_DEMO_KEY_DIR}/publisher.key)

set(PUBLISHER_KEY_SOURCE ${CMAKE_BINARY_DIR}/generated/PublisherKey.cpp)
add_custom_command(
    OUTPUT ${PUBLISHER_KEY_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DKEY_FILE=${BREVANTO_PUBLISHER_KEY_FILE} -DOUTPUT=${PUBLISHER_KEY_SOURCE}
            -P ${PROJECT_SOURCE_DIR}/cmake/PublisherKeySource.cmake
    DEPENDS ${BREVANTO_PUBLISHER_KEY_FILE} ${PROJECT_SOURCE_DIR}/cmake/PublisherKeySource.cmake
    COMMENT "Building the publisher key of ${BREVANTO_PUBLISHER_KEY_FILE} into the launcher"
    VERBATIM)
target_sources(brevanto_lifecycle PRIVATE ${PUBLISHER_KEY_SOURCE})
add_dependencies(brevanto_lifecycle brevanto-demo-key)
