/* The effect-file grammar. Actions call the scanner's builder once per
   construct, in file order; the parser itself builds only annotation maps,
   value lists, stream elements and the results of constant expressions. */

%code requires {
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectCodeBlock.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeArray.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"

#include <cstdint>
#include <memory>

// One "name = value" of an annotation list; the name is the scanned one.
struct VeEffectAnnotationPair
{
    std::unique_ptr<VeString> name;
    VeAnnotationValuePtr value;
};
}

%code {
#include "EffectManager/VeEffectBuilder.h"
#include "EffectManager/VeEffectParser.h"
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/VeEffectTokens.h"

#include <climits>

// The parser stack starts with room for 200 states and grows to 10000.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

namespace
{

VeEffectBuilder* Builder()
{
    return VeEffectScanner::GetBuilder();
}

void LogError(const VeString& message)
{
    VeEffectScanner::LogError(message);
}

// A pair that takes the scanned name.
VeEffectAnnotationPair* MakePair(VeString* name, VeAnnotationValue* value)
{
    return new VeEffectAnnotationPair{std::unique_ptr<VeString>(name), VeAnnotationValuePtr(value)};
}

void DeleteElements(VeArray<VeVertexElement*>* elements)
{
    if (!elements)
        return;
    for (VeVertexElement* e : *elements)
        delete e;
    delete elements;
}

// Integer expressions wrap as 32-bit two's complement.
int32_t Wrap(uint32_t value)
{
    return (int32_t)value;
}

// Checks the initializer count of a constant of the given type; logs and
// gives false when it does not fit.
bool CheckValueCount(const VeString& name, VeEffectParameter::ParameterDataType type, uint32_t count)
{
    bool fits;
    switch (type)
    {
    case VeEffectParameter::VECTOR:
    case VeEffectParameter::VECTOR_INT:
    case VeEffectParameter::VECTOR_BOOL: fits = count <= 4; break;
    case VeEffectParameter::MATRIX: fits = count == 0 || count == 16; break;
    default: fits = count <= 1; break;
    }
    if (!fits)
    {
        VeString message = "Effect parameter ";
        message += name;
        message += ": Invalid number of parameters in initializer for this data type.";
        LogError(message);
    }
    return fits;
}

template <class T>
bool AddConstant(VeString* name, VeEffectParameter::ParameterDataType type, int32_t arraySize, VeArray<T>* values,
                 VeAnnotationMap* annotations,
                 bool (VeEffectBuilder::*single)(const VeString&, VeEffectParameter::ParameterDataType,
                                                 const VeArray<T>&, VeAnnotationMap*),
                 bool (VeEffectBuilder::*array)(const VeString&, VeEffectParameter::ParameterDataType, uint32_t,
                                                const VeArray<T>&, VeAnnotationMap*))
{
    bool ok = CheckValueCount(*name, type, values->GetCount());
    if (ok)
        ok = arraySize ? (Builder()->*array)(*name, type, (uint32_t)arraySize, *values, annotations)
                       : (Builder()->*single)(*name, type, *values, annotations);
    else
        delete annotations;
    delete name;
    delete values;
    return ok;
}

} // namespace

int vefxlex(VEFXSTYPE* value);
void vefxerror(const char* message);
}

%define api.prefix {vefx}
%define api.pure full
%define api.token.prefix {VEFX_}
%define parse.error verbose

%union {
    int32_t integer;
    float number;
    bool boolean;
    VeString* text;
    VeEffectCodeBlock* codeBlock;
    VeAnnotationMap* map;
    VeEffectAnnotationPair* pair;
    VeVector4* vector;
    VeArray<float>* floats;
    VeArray<int32_t>* ints;
    VeArray<bool>* bools;
    VeArray<VeString>* strings;
    VeVertexElement* element;
    VeArray<VeVertexElement*>* elements;
}

%token END 0 "$end"
%token T_ART_NOTES 258
%token T_OPTIONS 259
%token T_STREAM 260
%token T_STREAM_MAP 261
%token T_STREAM_OUT_MAP 262
%token T_START_HLSL 263
%token T_END_HLSL 264
%token T_START_GLSL 265
%token T_END_GLSL 266
%token <boolean> T_TECHNIQUE 267
%token T_PASS 268
%token T_PROPERTIES 269
%token T_VERTEX_SHADER 270
%token T_END_VERTEX_SHADER 271
%token T_GEOMETRY_SHADER 272
%token T_END_GEOMETRY_SHADER 273
%token T_PIXEL_SHADER 274
%token T_END_PIXEL_SHADER 275
%token T_BINARY_SHADER_PAIR 276
%token T_NULL 277
%token T_SEMICOLON 278
%token <text> T_TEXT_BLOCK 279
%token <codeBlock> T_CODE_BLOCK 280
%token <text> T_ID 281
%token <number> T_FLOAT 282
%token <text> T_STRING 283
%token <boolean> T_BOOL 284
%token <integer> T_INTEGER 285
%token T_CONSTANT_TYPE_MATRIX 286
%token T_CONSTANT_TYPE_FLOAT 287
%token T_CONSTANT_TYPE_INT 288
%token T_CONSTANT_TYPE_BOOL 289
%token T_CONSTANT_TYPE_VECTOR 290
%token T_CONSTANT_TYPE_VECTOR_INT 291
%token T_CONSTANT_TYPE_VECTOR_BOOL 292
%token T_TEXTURE_2D 293
%token T_TEXTURE_3D 294
%token T_TEXTURE_CUBE 295
%token T_TEXTURE_2D_ARRAY 296
%token T_SAMPLER 297
%token T_TEXTURE 298
%token T_STREAM_TYPE_FLOAT 299
%token T_STREAM_TYPE_FLOAT2 300
%token T_STREAM_TYPE_FLOAT3 301
%token T_STREAM_TYPE_FLOAT4 302
%token T_STREAM_TYPE_UBYTE4 303
%token T_STREAM_TYPE_DEC3N 304
%token T_STREAM_TYPE_HALF 305
%token T_STREAM_TYPE_HALF2 306
%token T_STREAM_TYPE_HALF3 307
%token T_STREAM_TYPE_HALF4 308
%token T_STREAM_TYPE_UDEC3 309
%token T_STREAM_TYPE_SHORT 310
%token T_STREAM_TYPE_SHORT2 311
%token T_STREAM_TYPE_SHORT3 312
%token T_STREAM_TYPE_SHORT4 313
%token '{' '}' ':' ',' '=' '(' ')' '[' ']' '<' '>' '+' '-' '*' '/'

%type <map> annotations opt_annotations pairs shader_options option_pairs
%type <pair> pair
%type <vector> vector4
%type <number> number float_expr float_term float_factor
%type <integer> int_expr int_term int_factor float_type int_type bool_type opt_array texture_type stream_type
%type <floats> opt_float_init float_values
%type <ints> opt_int_init int_values
%type <bools> opt_bool_init bool_values
%type <strings> opt_stream_names stream_names
%type <element> element
%type <elements> elements
%type <text> opt_semantic property_name shader_pair_name

%destructor { delete $$; } <text> <codeBlock> <map> <pair> <vector> <floats> <ints> <bools> <strings> <element>
%destructor { DeleteElements($$); } <elements>

%%

effect_file
    : sections
    ;

sections
    : section
    | sections section
    ;

section
    : art_notes
    | options
    | constant
    | texture
    | sampler
    | stream
    | stream_map
    | code_block
    | technique
    ;

art_notes
    : T_ART_NOTES T_TEXT_BLOCK
        { Builder()->SetArtNotes(*$2); delete $2; }
    ;

options
    : T_OPTIONS annotations
        { if (!Builder()->SetOptions($2)) YYABORT; }
    ;

code_block
    : T_START_HLSL T_ID T_CODE_BLOCK T_END_HLSL
        {
            $3->name = *$2;
            $3->language = VE_SHADING_LANGUAGE_HLSL;
            delete $2;
            if (!Builder()->AddCodeBlock($3)) YYABORT;
        }
    | T_START_GLSL T_ID T_CODE_BLOCK T_END_GLSL
        {
            $3->name = *$2;
            $3->language = VE_SHADING_LANGUAGE_GLSL;
            delete $2;
            if (!Builder()->AddCodeBlock($3)) YYABORT;
        }
    ;

opt_semi
    : %empty
    | T_SEMICOLON
    ;

opt_comma
    : %empty
    | ','
    ;

/* Techniques: StartTechnique runs as soon as the '{' is read. */
technique
    : technique_head technique_sections '}' opt_semi
        { Builder()->EndTechnique(); }
    ;

technique_head
    : T_TECHNIQUE T_ID '{'
        {
            const bool ok = Builder()->StartTechnique(*$2, $1);
            delete $2;
            if (!ok) YYABORT;
        }
    | T_TECHNIQUE T_ID ':' T_ID '{'
        {
            const bool ok = Builder()->StartTechnique(*$2, *$4, $1);
            delete $2;
            delete $4;
            if (!ok) YYABORT;
        }
    ;

technique_sections
    : technique_section
    | technique_sections technique_section
    ;

technique_section
    : properties
    | pass
    ;

properties
    : T_PROPERTIES '{' property_names '}' opt_semi
    ;

property_names
    : property_name
        {
            const bool ok = Builder()->AddTechniqueProperty(*$1);
            delete $1;
            if (!ok) YYABORT;
        }
    | property_names opt_comma property_name
        {
            const bool ok = Builder()->AddTechniqueProperty(*$3);
            delete $3;
            if (!ok) YYABORT;
        }
    ;

property_name
    : T_ID
    | T_STRING
    ;

/* Passes: StartPass runs once the first token inside the braces is read;
   an empty body starts and ends the pass at once. */
pass
    : T_PASS T_ID '{' '}' opt_semi
        {
            const bool ok = Builder()->StartPass(*$2) && Builder()->EndPass();
            delete $2;
            if (!ok) YYABORT;
        }
    | T_PASS T_ID '{'
        {
            const bool ok = Builder()->StartPass(*$2);
            delete $2;
            $2 = nullptr;
            if (!ok) YYABORT;
        }
      pass_sections '}' opt_semi
        { if (!Builder()->EndPass()) YYABORT; }
    ;

pass_sections
    : pass_section
    | pass_sections pass_section
    ;

pass_section
    : T_STREAM_MAP '=' T_ID opt_semi
        {
            const bool ok = Builder()->SetStreamMap(*$3);
            delete $3;
            if (!ok) YYABORT;
        }
    | T_STREAM_OUT_MAP '=' T_ID opt_semi
        {
            const bool ok = Builder()->SetStreamOutMap(*$3);
            delete $3;
            if (!ok) YYABORT;
        }
    | T_STREAM_OUT_MAP '=' T_NULL opt_semi
        { if (!Builder()->ResetStreamOutMap()) YYABORT; }
    | T_ID '=' T_ID opt_semi
        {
            const bool ok = Builder()->SetRenderState(*$1, *$3);
            delete $1;
            delete $3;
            if (!ok) YYABORT;
        }
    | T_ID '=' T_BOOL opt_semi
        {
            const bool ok = Builder()->SetRenderState(*$1, $3);
            delete $1;
            if (!ok) YYABORT;
        }
    | T_ID '=' T_INTEGER opt_semi
        {
            const bool ok = Builder()->SetRenderState(*$1, $3);
            delete $1;
            if (!ok) YYABORT;
        }
    | T_ID '=' T_FLOAT opt_semi
        {
            const bool ok = Builder()->SetRenderState(*$1, $3);
            delete $1;
            if (!ok) YYABORT;
        }
    | T_ID '=' vector4 opt_semi
        {
            const bool ok = Builder()->SetRenderState(*$1, *$3);
            delete $1;
            delete $3;
            if (!ok) YYABORT;
        }
    | T_VERTEX_SHADER shader_options
        { VeEffectScanner::BeginCodeBlock("EndVertexShader"); }
      T_CODE_BLOCK T_END_VERTEX_SHADER
        {
            const bool ok = Builder()->SetShader(0, $4, $2);
            delete $4;
            delete $2;
            if (!ok) YYABORT;
        }
    | T_GEOMETRY_SHADER shader_options
        { VeEffectScanner::BeginCodeBlock("EndGeometryShader"); }
      T_CODE_BLOCK T_END_GEOMETRY_SHADER
        {
            const bool ok = Builder()->SetShader(1, $4, $2);
            delete $4;
            delete $2;
            if (!ok) YYABORT;
        }
    | T_PIXEL_SHADER shader_options
        { VeEffectScanner::BeginCodeBlock("EndPixelShader"); }
      T_CODE_BLOCK T_END_PIXEL_SHADER
        {
            const bool ok = Builder()->SetShader(2, $4, $2);
            delete $4;
            delete $2;
            if (!ok) YYABORT;
        }
    | T_VERTEX_SHADER '(' T_NULL ')' opt_semi
        { Builder()->ResetShader(0); }
    | T_GEOMETRY_SHADER '(' T_NULL ')' opt_semi
        { Builder()->ResetShader(1); }
    | T_PIXEL_SHADER '(' T_NULL ')' opt_semi
        { Builder()->ResetShader(2); }
    | T_BINARY_SHADER_PAIR '(' shader_pair_name ')' opt_semi
        {
            const bool ok = Builder()->SetBinaryShaderPair(*$3);
            delete $3;
            if (!ok) YYABORT;
        }
    | T_BINARY_SHADER_PAIR '(' T_NULL ')' opt_semi
    ;

shader_pair_name
    : T_ID
    | T_STRING
    ;

/* The code capture begins right behind the ')', so this rule must reduce
   without reading a further token. */
shader_options
    : '(' ')'
        { $$ = new VeAnnotationMap; }
    | '(' option_pairs ')'
        { $$ = $2; }
    ;

option_pairs
    : pairs
    ;

/* Constants. */
constant
    : float_type T_ID opt_array opt_float_init opt_annotations
        {
            if (!AddConstant<float>($2, (VeEffectParameter::ParameterDataType)$1, $3, $4, $5,
                                    &VeEffectBuilder::AddFloatParameter, &VeEffectBuilder::AddFloatParameterArray))
                YYABORT;
        }
    | int_type T_ID opt_array opt_int_init opt_annotations
        {
            if (!AddConstant<int32_t>($2, (VeEffectParameter::ParameterDataType)$1, $3, $4, $5,
                                      &VeEffectBuilder::AddIntParameter, &VeEffectBuilder::AddIntParameterArray))
                YYABORT;
        }
    | bool_type T_ID opt_array opt_bool_init opt_annotations
        {
            if (!AddConstant<bool>($2, (VeEffectParameter::ParameterDataType)$1, $3, $4, $5,
                                   &VeEffectBuilder::AddBoolParameter, &VeEffectBuilder::AddBoolParameterArray))
                YYABORT;
        }
    ;

float_type
    : T_CONSTANT_TYPE_MATRIX { $$ = VeEffectParameter::MATRIX; }
    | T_CONSTANT_TYPE_FLOAT { $$ = VeEffectParameter::FLOAT; }
    | T_CONSTANT_TYPE_VECTOR { $$ = VeEffectParameter::VECTOR; }
    ;

int_type
    : T_CONSTANT_TYPE_INT { $$ = VeEffectParameter::INT; }
    | T_CONSTANT_TYPE_VECTOR_INT { $$ = VeEffectParameter::VECTOR_INT; }
    ;

bool_type
    : T_CONSTANT_TYPE_BOOL { $$ = VeEffectParameter::BOOL; }
    | T_CONSTANT_TYPE_VECTOR_BOOL { $$ = VeEffectParameter::VECTOR_BOOL; }
    ;

opt_array
    : %empty
        { $$ = 0; }
    | '[' int_expr ']'
        {
            if ($2 <= 0)
            {
                VeString message;
                message.Format("Value must be positive.  Got: %d", $2);
                LogError(message);
                YYABORT;
            }
            $$ = $2;
        }
    ;

opt_float_init
    : %empty { $$ = new VeArray<float>; }
    | '(' ')' { $$ = new VeArray<float>; }
    | '(' float_values ')' { $$ = $2; }
    ;

float_values
    : number { $$ = new VeArray<float>; $$->PushBack($1); }
    | float_values ',' number { $$ = $1; $$->PushBack($3); }
    ;

opt_int_init
    : %empty { $$ = new VeArray<int32_t>; }
    | '(' ')' { $$ = new VeArray<int32_t>; }
    | '(' int_values ')' { $$ = $2; }
    ;

int_values
    : int_expr { $$ = new VeArray<int32_t>; $$->PushBack($1); }
    | int_values ',' int_expr { $$ = $1; $$->PushBack($3); }
    ;

opt_bool_init
    : %empty { $$ = new VeArray<bool>; }
    | '(' ')' { $$ = new VeArray<bool>; }
    | '(' bool_values ')' { $$ = $2; }
    ;

bool_values
    : T_BOOL { $$ = new VeArray<bool>; $$->PushBack($1); }
    | bool_values ',' T_BOOL { $$ = $1; $$->PushBack($3); }
    ;

/* Textures and samplers. */
texture
    : texture_type T_ID annotations
        {
            const bool ok = Builder()->AddTexture(*$2, $1, $3);
            delete $2;
            if (!ok) YYABORT;
        }
    ;

texture_type
    : T_TEXTURE_2D { $$ = 0; }
    | T_TEXTURE_3D { $$ = 1; }
    | T_TEXTURE_CUBE { $$ = 2; }
    | T_TEXTURE_2D_ARRAY { $$ = 3; }
    ;

/* StartSampler runs before the first setting is read. */
sampler
    : sampler_head settings '}' opt_semi
        { if (!Builder()->EndSampler()) YYABORT; }
    ;

sampler_head
    : T_SAMPLER T_ID opt_annotations '{'
        {
            const bool ok = Builder()->StartSampler(*$2, $3);
            delete $2;
            if (!ok) YYABORT;
        }
    ;

settings
    : setting
    | settings opt_comma setting
    ;

setting
    : T_TEXTURE '=' T_ID opt_semi
        {
            const bool ok = Builder()->SetSamplerTexture(*$3);
            delete $3;
            if (!ok) YYABORT;
        }
    | T_ID '=' T_ID opt_semi
        {
            const bool ok = Builder()->AddSamplerState(*$1, *$3);
            delete $1;
            delete $3;
            if (!ok) YYABORT;
        }
    | T_ID '=' T_BOOL opt_semi
        {
            const bool ok = Builder()->AddSamplerState(*$1, $3);
            delete $1;
            if (!ok) YYABORT;
        }
    | T_ID '=' T_INTEGER opt_semi
        {
            const bool ok = Builder()->AddSamplerState(*$1, $3);
            delete $1;
            if (!ok) YYABORT;
        }
    | T_ID '=' T_FLOAT opt_semi
        {
            const bool ok = Builder()->AddSamplerState(*$1, $3);
            delete $1;
            if (!ok) YYABORT;
        }
    | T_ID '=' vector4 opt_semi
        {
            const bool ok = Builder()->AddSamplerState(*$1, *$3);
            delete $1;
            delete $3;
            if (!ok) YYABORT;
        }
    ;

/* Vertex streams and stream maps. */
stream
    : T_STREAM T_ID opt_annotations '{' elements '}' opt_semi
        {
            const bool ok = Builder()->AddVertexStream(*$2, *$5, $3);
            delete $2;
            delete $5;
            if (!ok) YYABORT;
        }
    | T_STREAM T_ID opt_annotations '{' elements ',' '}' opt_semi
        {
            const bool ok = Builder()->AddVertexStream(*$2, *$5, $3);
            delete $2;
            delete $5;
            if (!ok) YYABORT;
        }
    ;

elements
    : element { $$ = new VeArray<VeVertexElement*>; $$->PushBack($1); }
    | elements ',' element { $$ = $1; $$->PushBack($3); }
    ;

element
    : stream_type T_ID opt_semantic opt_annotations
        {
            $$ = new VeVertexElement((VeVertexElement::ElementType)$1, *$2, $3 ? *$3 : *$2, $4);
            delete $2;
            delete $3;
        }
    ;

opt_semantic
    : %empty { $$ = nullptr; }
    | T_ID
    ;

stream_type
    : T_STREAM_TYPE_FLOAT { $$ = VeVertexElement::FLOAT; }
    | T_STREAM_TYPE_FLOAT2 { $$ = VeVertexElement::FLOAT2; }
    | T_STREAM_TYPE_FLOAT3 { $$ = VeVertexElement::FLOAT3; }
    | T_STREAM_TYPE_FLOAT4 { $$ = VeVertexElement::FLOAT4; }
    | T_STREAM_TYPE_UBYTE4 { $$ = VeVertexElement::UBYTE4; }
    | T_STREAM_TYPE_DEC3N { $$ = VeVertexElement::DEC3N; }
    | T_STREAM_TYPE_HALF { $$ = VeVertexElement::HALF; }
    | T_STREAM_TYPE_HALF2 { $$ = VeVertexElement::HALF2; }
    | T_STREAM_TYPE_HALF3 { $$ = VeVertexElement::HALF3; }
    | T_STREAM_TYPE_HALF4 { $$ = VeVertexElement::HALF4; }
    | T_STREAM_TYPE_UDEC3 { $$ = VeVertexElement::UDEC3; }
    | T_STREAM_TYPE_SHORT { $$ = VeVertexElement::SHORT; }
    | T_STREAM_TYPE_SHORT2 { $$ = VeVertexElement::SHORT2; }
    | T_STREAM_TYPE_SHORT3 { $$ = VeVertexElement::SHORT3; }
    | T_STREAM_TYPE_SHORT4 { $$ = VeVertexElement::SHORT4; }
    ;

stream_map
    : T_STREAM_MAP T_ID opt_annotations '{' opt_stream_names '}' opt_semi
        {
            const bool ok = Builder()->AddStreamMap(*$2, *$5, $3);
            delete $2;
            delete $5;
            if (!ok) YYABORT;
        }
    ;

opt_stream_names
    : %empty { $$ = new VeArray<VeString>; }
    | stream_names
    ;

stream_names
    : T_ID { $$ = new VeArray<VeString>; $$->PushBack(*$1); delete $1; }
    | stream_names ',' T_ID { $$ = $1; $$->PushBack(*$3); delete $3; }
    ;

/* Annotations. */
opt_annotations
    : %empty { $$ = nullptr; }
    | annotations
    ;

annotations
    : '<' '>' { $$ = new VeAnnotationMap; }
    | '<' pairs '>' { $$ = $2; }
    ;

pairs
    : pair
        {
            $$ = new VeAnnotationMap;
            $$->SetValue(*$1->name, $1->value);
            delete $1;
        }
    | pairs ',' pair
        {
            $$ = $1;
            $$->SetValue(*$3->name, $3->value);
            delete $3;
        }
    ;

pair
    : T_ID
        { $$ = MakePair($1, new VeAnnotationValue(true)); }
    | T_ID '=' T_ID
        {
            $$ = MakePair($1, new VeAnnotationValue(*$3));
            delete $3;
        }
    | T_ID '=' T_STRING
        {
            $$ = MakePair($1, new VeAnnotationValue(*$3));
            delete $3;
        }
    | T_ID '=' number
        { $$ = MakePair($1, new VeAnnotationValue($3)); }
    | T_ID '=' T_BOOL
        { $$ = MakePair($1, new VeAnnotationValue($3)); }
    | T_ID '=' vector4
        {
            $$ = MakePair($1, new VeAnnotationValue(*$3));
            delete $3;
        }
    | T_ID '=' annotations
        { $$ = MakePair($1, new VeAnnotationValue($3)); }
    ;

vector4
    : '(' number ',' number ',' number ',' number ')'
        { $$ = new VeVector4($2, $4, $6, $8); }
    ;

/* Constant expressions: integers wrap at 32 bits, floats are 32-bit, and
   the two never mix. */
number
    : float_expr
    | int_expr { $$ = (float)$1; }
    ;

int_expr
    : int_term
    | int_expr '+' int_term { $$ = Wrap((uint32_t)$1 + (uint32_t)$3); }
    | int_expr '-' int_term { $$ = Wrap((uint32_t)$1 - (uint32_t)$3); }
    ;

int_term
    : int_factor
    | int_term '*' int_factor { $$ = Wrap((uint32_t)$1 * (uint32_t)$3); }
    | int_term '/' int_factor
        {
            if ($3 == 0)
            {
                LogError("Division by zero in constant expression");
                YYABORT;
            }
            $$ = ($1 == INT_MIN && $3 == -1) ? INT_MIN : $1 / $3;
        }
    ;

int_factor
    : T_INTEGER
    | '(' int_expr ')' { $$ = $2; }
    ;

float_expr
    : float_term
    | float_expr '+' float_term { $$ = $1 + $3; }
    | float_expr '-' float_term { $$ = $1 - $3; }
    ;

float_term
    : float_factor
    | float_term '*' float_factor { $$ = $1 * $3; }
    | float_term '/' float_factor { $$ = $1 / $3; }
    ;

float_factor
    : T_FLOAT
    | '(' float_expr ')' { $$ = $2; }
    ;

%%

// The scanner's token codes are the grammar's.
static_assert((int)VEFX_T_ART_NOTES == (int)T_ART_NOTES && (int)VEFX_T_CODE_BLOCK == (int)T_CODE_BLOCK &&
                  (int)VEFX_T_CONSTANT_TYPE_MATRIX == (int)T_CONSTANT_TYPE_MATRIX &&
                  (int)VEFX_T_SAMPLER == (int)T_SAMPLER && (int)VEFX_T_STREAM_TYPE_SHORT4 == (int)T_STREAM_TYPE_SHORT4,
              "token codes of the scanner and the grammar differ");

int vefxlex(VEFXSTYPE* value)
{
    VeEffectTokenValue token;
    const int code = VeEffectScanner::NextToken(token);
    switch (code)
    {
    case T_INTEGER: value->integer = token.integer; break;
    case T_FLOAT: value->number = token.number; break;
    case T_BOOL:
    case T_TECHNIQUE: value->boolean = token.boolean; break;
    case T_ID:
    case T_STRING:
    case T_TEXT_BLOCK: value->text = token.text; break;
    case T_CODE_BLOCK: value->codeBlock = token.codeBlock; break;
    default: break;
    }
    return code;
}

void vefxerror(const char* message)
{
    // A full stack is reported in the engine's words.
    if (strcmp(message, "memory exhausted") == 0)
        message = "parser stack overflow";
    LogError(message);
}

VeEffect* VeEffectParser::Parse()
{
    VeEffectBuilder* builder = VeEffectScanner::GetBuilder();
    if (!builder)
        return nullptr;
    if (vefxparse() != 0 || builder->HasParseError())
        return nullptr;
    builder->Finalize();
    builder->HandOutEffect();
    return builder->GetEffect();
}
