clipvane_bench(library_listing SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_listing.cpp
    LIBS clipvane_models
    FIGURES packages readableProjects damagedPackages projectFileBytes runs listMedianMs
            perPackageMedianUs pinnedToOneCore listOneCoreMedianMs parseOnlyOneCoreMedianMs)
