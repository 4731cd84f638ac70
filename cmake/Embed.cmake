# Embeds files into the executable as generated C++ sources.
#
#   quillo_embed_assets(OUT_CPP <file> DIST_DIR <dir>)
#     Every file under DIST_DIR, brotli-compressed (quality 11), as the table that
#     quillo::config::embedded_assets() returns (declared in config/embedded_assets.h).
#
#   quillo_embed_file(OUT_CPP <file> NAME <identifier> FILE <path>)
#     The raw bytes of FILE as std::span<const unsigned char> quillo::config::<identifier>().
#
#   quillo_embed_png_pixels(OUT_CPP <file> NAME <identifier> FILE <png> WIDTH <w> HEIGHT <h>)
#     The PNG decoded to 8-bit RGBA pixels (w * h * 4 bytes), embedded as quillo_embed_file
#     does; the build fails when the image has another size. Needs the PkgConfig::PNG target.
#
# Add OUT_CPP to a target's sources; the includer's include path must reach config/embedded_assets.h.

include_guard(GLOBAL)

set(_QUILLO_EMBED_GEN_SOURCE "${CMAKE_CURRENT_LIST_DIR}/embed-gen.cpp")
set(_QUILLO_PNG_PIXELS_SOURCE "${CMAKE_CURRENT_LIST_DIR}/png-pixels.cpp")

function(_quillo_embed_generator)
  if(NOT TARGET quillo_embed_gen)
    add_executable(quillo_embed_gen "${_QUILLO_EMBED_GEN_SOURCE}")
    target_compile_features(quillo_embed_gen PRIVATE cxx_std_20)
  endif()
endfunction()

function(quillo_embed_assets)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUT_CPP;DIST_DIR" "")
  if(NOT arg_OUT_CPP OR NOT arg_DIST_DIR)
    message(FATAL_ERROR "quillo_embed_assets: OUT_CPP and DIST_DIR are required")
  endif()
  cmake_path(ABSOLUTE_PATH arg_DIST_DIR NORMALIZE)
  cmake_path(ABSOLUTE_PATH arg_OUT_CPP BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE)

  if(IS_DIRECTORY "${arg_DIST_DIR}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${arg_DIST_DIR}/*")
  endif()
  if(NOT files)
    message(FATAL_ERROR
      "The web UI build ${arg_DIST_DIR} is missing or empty: run `make ui` first (or `make build`).")
  endif()

  find_program(QUILLO_BROTLI brotli REQUIRED)
  _quillo_embed_generator()

  set(work_dir "${arg_OUT_CPP}.d")
  set(manifest "")
  set(compressed_files "")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel "${arg_DIST_DIR}" "${file}")
    # CMake's own glob check and list handling break on these characters.
    if(NOT EXISTS "${file}" OR rel MATCHES "[\"\\\t\n]")
      message(FATAL_ERROR "quillo_embed_assets: cannot embed ${rel}: its name holds a quote, backslash, semicolon, tab or newline")
    endif()
    set(compressed "${work_dir}/${rel}.br")
    cmake_path(GET compressed PARENT_PATH compressed_dir)
    add_custom_command(
      OUTPUT "${compressed}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${compressed_dir}"
      # -n: the output gets its own time stamp, not the source's
      COMMAND "${QUILLO_BROTLI}" -q 11 -n -f -o "${compressed}" "${file}"
      DEPENDS "${file}"
      COMMENT "Compressing ${rel}"
      VERBATIM)
    string(APPEND manifest "/${rel}\t${compressed}\n")
    list(APPEND compressed_files "${compressed}")
  endforeach()

  # Written only when the file list changes, so that a re-configure alone rebuilds nothing.
  set(manifest_file "${work_dir}/manifest.txt")
  file(WRITE "${manifest_file}.new" "${manifest}")
  file(COPY_FILE "${manifest_file}.new" "${manifest_file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${manifest_file}.new")

  add_custom_command(
    OUTPUT "${arg_OUT_CPP}"
    COMMAND quillo_embed_gen assets "${arg_OUT_CPP}" "${manifest_file}"
    DEPENDS quillo_embed_gen "${manifest_file}" ${compressed_files}
    COMMENT "Embedding ${arg_DIST_DIR}"
    VERBATIM)
endfunction()

function(quillo_embed_file)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUT_CPP;NAME;FILE;DEPENDS" "")
  if(NOT arg_OUT_CPP OR NOT arg_NAME OR NOT arg_FILE)
    message(FATAL_ERROR "quillo_embed_file: OUT_CPP, NAME and FILE are required")
  endif()
  if(NOT arg_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "quillo_embed_file: NAME '${arg_NAME}' is not a C++ identifier")
  endif()
  cmake_path(ABSOLUTE_PATH arg_FILE NORMALIZE)
  cmake_path(ABSOLUTE_PATH arg_OUT_CPP BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE)
  # A file that the build itself makes (DEPENDS names its rule) need not exist yet.
  if(NOT arg_DEPENDS AND (NOT EXISTS "${arg_FILE}" OR IS_DIRECTORY "${arg_FILE}"))
    message(FATAL_ERROR "quillo_embed_file: ${arg_FILE} does not exist")
  endif()

  _quillo_embed_generator()
  add_custom_command(
    OUTPUT "${arg_OUT_CPP}"
    COMMAND quillo_embed_gen file "${arg_OUT_CPP}" "${arg_NAME}" "${arg_FILE}"
    DEPENDS quillo_embed_gen "${arg_FILE}" ${arg_DEPENDS}
    COMMENT "Embedding ${arg_FILE}"
    VERBATIM)
endfunction()

function(quillo_embed_png_pixels)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUT_CPP;NAME;FILE;WIDTH;HEIGHT" "")
  if(NOT arg_OUT_CPP OR NOT arg_NAME OR NOT arg_FILE OR NOT arg_WIDTH OR NOT arg_HEIGHT)
    message(FATAL_ERROR "quillo_embed_png_pixels: OUT_CPP, NAME, FILE, WIDTH and HEIGHT are required")
  endif()
  cmake_path(ABSOLUTE_PATH arg_FILE NORMALIZE)
  cmake_path(ABSOLUTE_PATH arg_OUT_CPP BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE)
  if(NOT EXISTS "${arg_FILE}" OR IS_DIRECTORY "${arg_FILE}")
    message(FATAL_ERROR "quillo_embed_png_pixels: ${arg_FILE} does not exist")
  endif()
  if(NOT TARGET quillo_png_pixels)
    add_executable(quillo_png_pixels "${_QUILLO_PNG_PIXELS_SOURCE}")
    target_compile_features(quillo_png_pixels PRIVATE cxx_std_20)
    target_link_libraries(quillo_png_pixels PRIVATE PkgConfig::PNG)
  endif()
  set(pixels "${arg_OUT_CPP}.rgba")
  add_custom_command(
    OUTPUT "${pixels}"
    COMMAND quillo_png_pixels "${arg_FILE}" "${pixels}" "${arg_WIDTH}" "${arg_HEIGHT}"
    DEPENDS quillo_png_pixels "${arg_FILE}"
    COMMENT "Decoding ${arg_FILE}"
    VERBATIM)
  quillo_embed_file(OUT_CPP "${arg_OUT_CPP}" NAME "${arg_NAME}" FILE "${pixels}" DEPENDS "${pixels}")
endfunction()
