# JUCE's modules, compiled once into one static library that the engine, the
# plug-in, the tests, the tools and the benchmarks all link.

set(QUELFA_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_audio_basics
    juce_audio_formats
    juce_audio_processors
    juce_dsp)

set(QUELFA_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    # Hosting is for the test suite and the render tool; the plug-in's own
    # VST3 wrapper then includes the SDK as headers only.
    JUCE_PLUGINHOST_VST3=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    # Lets the tests pump the message loop (latency updates, dialogs).
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    # FFTW, linked statically: JUCE's own FFT is about six times slower and a
    # plug-in must not depend on what the user's machine has installed.
    JUCE_DSP_USE_STATIC_FFTW=1)

foreach(module IN LISTS QUELFA_JUCE_MODULES)
    list(APPEND QUELFA_JUCE_DEFINITIONS JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

add_library(quelfa_juce STATIC)

foreach(module IN LISTS QUELFA_JUCE_MODULES)
    target_link_libraries(quelfa_juce PRIVATE juce::${module})
endforeach()

find_library(QUELFA_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
find_path(QUELFA_FFTW3_INCLUDE_DIR fftw3.h REQUIRED)

target_link_libraries(quelfa_juce
    PRIVATE juce::juce_recommended_config_flags
    PUBLIC ${QUELFA_FFTW3F_STATIC})
target_include_directories(quelfa_juce SYSTEM PUBLIC ${QUELFA_FFTW3_INCLUDE_DIR})

# Debian's JUCE leaves out its bundled image libraries: on Linux the system's,
# on Windows static builds of Debian's sources (scripts/windows_deps.sh) and
# Debian's MinGW zlib.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(quelfa_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
else()
    set(ZLIB_USE_STATIC_LIBS ON)
    find_package(ZLIB REQUIRED)
    find_library(QUELFA_PNG_STATIC NAMES libpng16.a REQUIRED)
    find_library(QUELFA_JPEG_STATIC NAMES libjpeg.a REQUIRED)
    find_path(QUELFA_IMAGE_INCLUDE_DIR png.h REQUIRED)
    target_include_directories(quelfa_juce SYSTEM PUBLIC ${QUELFA_IMAGE_INCLUDE_DIR})
    target_link_libraries(quelfa_juce PUBLIC ${QUELFA_PNG_STATIC} ${QUELFA_JPEG_STATIC} ZLIB::ZLIB)
endif()

target_compile_definitions(quelfa_juce PUBLIC ${QUELFA_JUCE_DEFINITIONS})

# Module headers and the VST3 SDK headers the modules bring, for every consumer.
target_include_directories(quelfa_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:quelfa_juce,INCLUDE_DIRECTORIES>)

# GCC 12 reports false dangling pointers inside juce_ListenerList.h.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(quelfa_juce PRIVATE -Wno-dangling-pointer)
endif()
