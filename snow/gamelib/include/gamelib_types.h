// The math types every unit of the game computes with: y is up; matrices are row-major
// and transform column vectors, with the translation in elements 3, 7 and 11.
#pragma once

struct Vector {
    float x, y, z;
};

struct Matrix {
    float m[16];
};

struct Matrix3 {
    float m[9];
};

struct Quaternion {
    float x, y, z, w;
};
