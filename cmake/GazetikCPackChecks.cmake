# Read by cpack before it packs: packages from a build other than Release carry debug
# information or sanitizers that operators do not want.
if(NOT CPACK_GAZETIK_BUILD_TYPE STREQUAL "Release")
  message(WARNING "packing a ${CPACK_GAZETIK_BUILD_TYPE} build; "
                  "scripts/package.sh packs a Release build")
endif()
