// Free functions marked with CUDA execution-space words, one defined and one declared.
__global__ void kernel(float* data) {}
__host__ __device__ float clamp(float v);
