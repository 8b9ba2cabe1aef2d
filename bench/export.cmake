clipvane_bench(export SOURCES ${CMAKE_CURRENT_LIST_DIR}/export.cpp
    LIBS clipvane_export clipvane_models
    ARGS --dir @WORK@
    FIGURES frames pairs export_seconds export_fps export_cpu_seconds file_size_bytes
            encoder_alone_seconds encoder_alone_cpu_seconds ratio_to_encoder_alone
            filtergraph_seconds speedup_over_filtergraph filtergraph_constant_layers_once_seconds
            speedup_over_filtergraph_constant_layers_once export_peak_memory_mb
            filtergraph_peak_memory_mb filtergraph_constant_layers_once_peak_memory_mb)
