# The web build's packages: the libraries scripts/build-web-deps built with emscripten from
# Debian's sources (found under CMAKE_FIND_ROOT_PATH, the cache's prefix), and the header-only
# JSON library copied there from Debian's package. Nothing here comes from emscripten's ports.

# The game reports errors by exception in a few places: wasm's own exceptions are the cheap ones.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)

find_package(Threads REQUIRED)
find_package(box2d REQUIRED)
find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(nlohmann_json REQUIRED CONFIG)

# A static SDL names its targets "-static"; the game links the plain names.
foreach(target SDL2 SDL2_ttf)
  if(NOT TARGET ${target}::${target} AND TARGET ${target}::${target}-static)
    add_library(${target}::${target} INTERFACE IMPORTED)
    target_link_libraries(${target}::${target} INTERFACE ${target}::${target}-static)
  endif()
endforeach()
