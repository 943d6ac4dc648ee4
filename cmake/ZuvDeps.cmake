# The XML libraries as imported targets: Debian's packages natively, the
# mingw builds that scripts/setup puts in the dependency cache for Windows.
find_path(ZUV_TINYXML_INCLUDE tinyxml.h)
find_library(ZUV_TINYXML_LIB NAMES libtinyxml.a tinyxml)
if(ZUV_TINYXML_INCLUDE AND ZUV_TINYXML_LIB)
  add_library(zuv_tinyxml INTERFACE)
  target_include_directories(zuv_tinyxml SYSTEM INTERFACE ${ZUV_TINYXML_INCLUDE})
  target_link_libraries(zuv_tinyxml INTERFACE ${ZUV_TINYXML_LIB})
  target_compile_definitions(zuv_tinyxml INTERFACE TIXML_USE_STL)
  add_library(zuv::tinyxml ALIAS zuv_tinyxml)
else()
  message(FATAL_ERROR "TinyXML not found: run scripts/setup")
endif()

find_package(pugixml CONFIG QUIET)
if(TARGET pugixml::static)
  add_library(zuv::pugixml ALIAS pugixml::static)
elseif(TARGET pugixml::pugixml)
  add_library(zuv::pugixml ALIAS pugixml::pugixml)
elseif(TARGET pugixml)
  add_library(zuv::pugixml ALIAS pugixml)
else()
  message(FATAL_ERROR "pugixml not found: run scripts/setup")
endif()

# Debian's libtinyxml.a is not position-independent, and its shared build
# keeps some vtables to itself: our native shared libraries compile TinyXML
# from the Debian source that scripts/setup fetches into the dependency
# cache, position-independent, and link it whole ahead of the static one.
if(NOT WIN32)
  if(DEFINED ENV{ZUV_DEPS_CACHE})
    set(_zuv_cache "$ENV{ZUV_DEPS_CACHE}")
  else()
    set(_zuv_cache "$ENV{HOME}/.cache/zuvalon-deps")
  endif()
  set(ZUV_TINYXML_SOURCE "${_zuv_cache}/src/tinyxml-2.6.2" CACHE PATH "TinyXML sources")
  if(EXISTS "${ZUV_TINYXML_SOURCE}/tinyxml.cpp")
    add_library(zuv_tinyxml_pic OBJECT
      ${ZUV_TINYXML_SOURCE}/tinyxml.cpp ${ZUV_TINYXML_SOURCE}/tinyxmlparser.cpp
      ${ZUV_TINYXML_SOURCE}/tinyxmlerror.cpp ${ZUV_TINYXML_SOURCE}/tinystr.cpp)
    target_compile_definitions(zuv_tinyxml_pic PRIVATE TIXML_USE_STL)
    set_target_properties(zuv_tinyxml_pic PROPERTIES POSITION_INDEPENDENT_CODE ON
      CXX_VISIBILITY_PRESET hidden)
  else()
    message(FATAL_ERROR "TinyXML sources not in ${ZUV_TINYXML_SOURCE}: run scripts/setup")
  endif()
endif()
function(zuv_native_shared_deps target)
  if(NOT WIN32)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:zuv_tinyxml_pic>)
  endif()
endfunction()
